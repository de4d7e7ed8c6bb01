/*
 * Tests how the vendor temperature readers turn module register reads into package and zone
 * temperatures, using a fake module and a fake processor affinity. FakeModule answers each named
 * module call from its own maps and logs the call with its inputs. FakeAffinity records every pin
 * and restore and can refuse a pin or land on another processor. Tests aim the fake module's
 * per-processor register lookups at the affinity's current processor. They then check the
 * readings, the calls logged and the pins made.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "sensor/register_decoding.hpp"
#include "sensor/vendor_reads.hpp"
#include "support/power_management_table.hpp"

namespace quorvane {
namespace {

// Bit 31 marks a thermal status value as valid in these fakes; values without it are expected to
// be skipped.
constexpr std::uint64_t valid = 1ULL << 31U;

// Answers module calls from a register table; records what was asked.
struct FakeModule {
    std::map<std::uint64_t, std::uint64_t> msr;
    // Per-processor answers, looked up first when processor is set; a register missing here falls
    // back to msr.
    std::map<std::uint32_t, std::map<std::uint64_t, std::uint64_t>> msr_by_processor;
    std::map<std::uint64_t, std::uint64_t> smn;
    // SMN addresses listed here answer with an empty vector, a call that succeeds but gives no
    // value, unlike a missing address, which fails with nullopt.
    std::set<std::uint64_t> smn_empty;
    std::vector<std::uint64_t> pm_table;
    bool pm_update_fails = false;
    std::vector<std::string> calls;
    // When set, points at FakeAffinity::current, so MSR answers follow whichever processor the
    // reader is pinned to.
    const std::uint32_t *processor = nullptr;

    ModuleCall call() {
        return [this](std::string_view name, std::span<const std::uint64_t> in,
                      std::size_t capacity) -> std::optional<std::vector<std::uint64_t>> {
            // Each call is logged as its name followed by its inputs, separated by spaces, so
            // tests can count the reads of one register.
            std::string call(name);
            for (const std::uint64_t input : in) {
                call.append(" ").append(std::to_string(input));
            }
            calls.push_back(call);
            if (name == "ioctl_read_msr") {
                if (processor != nullptr && msr_by_processor.count(*processor) != 0) {
                    const auto &own = msr_by_processor.at(*processor);
                    if (own.count(in[0]) != 0) {
                        return std::vector<std::uint64_t>{own.at(in[0])};
                    }
                }
                if (msr.count(in[0]) == 0) {
                    return std::nullopt;
                }
                return std::vector<std::uint64_t>{msr.at(in[0])};
            }
            if (name == "ioctl_read_smn") {
                if (smn_empty.count(in[0]) != 0) {
                    return std::vector<std::uint64_t>{};
                }
                if (smn.count(in[0]) == 0) {
                    return std::nullopt;
                }
                return std::vector<std::uint64_t>{smn.at(in[0])};
            }
            // The PM table calls are answered only with the output capacity this fake expects: 0
            // for the update, 1024 for the read. Any other capacity fails.
            if (name == "ioctl_update_pm_table" && capacity == 0) {
                return pm_update_fails ? std::nullopt : std::optional(std::vector<std::uint64_t>{});
            }
            if (name == "ioctl_read_pm_table" && capacity == 1024) {
                return pm_table;
            }
            return std::nullopt;
        };
    }
};

// Logical processors that pin as told, except the ones listed.
struct FakeAffinity final : ProcessorAffinity {
    std::set<std::uint32_t> refuse;
    // Pinning one of these succeeds, but current becomes index + 1, so the reader sees it landed
    // elsewhere.
    std::set<std::uint32_t> lands_elsewhere;
    // 1000 stands for "not pinned" and matches no processor in the fake module's maps.
    std::uint32_t current = 1000;
    std::vector<std::uint32_t> pinned;
    int restores = 0;
    bool pinned_now = false;

    bool pin(std::uint32_t index) override {
        // Enforces that each successful pin is undone by restore() before the next pin.
        EXPECT_FALSE(pinned_now) << "pinned again before restoring";
        // A refused pin returns false without touching pinned, current or pinned_now.
        if (refuse.count(index) != 0) {
            return false;
        }
        pinned.push_back(index);
        current = lands_elsewhere.count(index) != 0 ? index + 1 : index;
        pinned_now = true;
        return true;
    }
    std::uint32_t current_processor() override { return current; }
    void restore() override {
        ++restores;
        pinned_now = false;
        current = 1000;
    }
};

std::vector<std::string> labels(const std::vector<TemperatureZone> &zones) {
    std::vector<std::string> out;
    for (const auto &zone : zones) {
        out.push_back(zone.label);
    }
    return out;
}

FakeModule intel_module() {
    FakeModule module;
    module.msr[msr_temperature_target] = 100ULL << 16U;
    module.msr[msr_package_therm_status] = valid | (40ULL << 16U);
    module.msr[msr_therm_status] = valid | (35ULL << 16U);
    return module;
}

TEST(IntelTemperatures, EveryProcessorPinnedReadAndRestored) {
    FakeModule module = intel_module();
    FakeAffinity affinity;
    module.processor = &affinity.current;
    module.msr_by_processor[1][msr_therm_status] = 35ULL << 16U;           // not valid
    // TjMax 100 minus 96 gives 4 degrees, and the expected zones below have no Core 2, so that
    // reading is dropped. Zones are labelled by processor index, so Core 3 and Core 4 keep their
    // numbers.
    module.msr_by_processor[2][msr_therm_status] = valid | (96ULL << 16U); // 4 degrees
    module.msr_by_processor[3][msr_therm_status] = valid | (50ULL << 16U);
    const TemperatureReadings readings = read_intel_temperatures(module.call(), affinity, 5);
    EXPECT_EQ(readings.package, 60.0F);
    EXPECT_EQ(readings.zones, (std::vector<TemperatureZone>{
                                  {"Core 0", 65.0F}, {"Core 3", 50.0F}, {"Core 4", 65.0F}}));
    EXPECT_EQ(affinity.pinned, (std::vector<std::uint32_t>{0, 1, 2, 3, 4}));
    // One restore per pin: all five pins succeed here, whatever each read gives.
    EXPECT_EQ(affinity.restores, 5);
}

TEST(IntelTemperatures, ProcessorsThatCannotBeReachedAreSkipped) {
    FakeModule module = intel_module();
    FakeAffinity affinity;
    affinity.refuse = {1};
    affinity.lands_elsewhere = {2};
    const TemperatureReadings readings = read_intel_temperatures(module.call(), affinity, 4);
    EXPECT_EQ(labels(readings.zones), (std::vector<std::string>{"Core 0", "Core 3"}));
    // A refused pin changed nothing; a pin that landed elsewhere is undone without a read.
    EXPECT_EQ(affinity.restores, 3);
    // Only processors 0 and 3 are read. Processor 1 refused its pin and processor 2 reported
    // processor 3.
    EXPECT_EQ(std::count(module.calls.begin(), module.calls.end(),
                         "ioctl_read_msr " + std::to_string(msr_therm_status)),
              2);
}

TEST(IntelTemperatures, OnlyTheFirst64ProcessorsAreRead) {
    FakeModule module = intel_module();
    FakeAffinity affinity;
    // With 72 processors only 0 to 63 are pinned and read; the last zone and the last pin are both
    // 63.
    const TemperatureReadings readings = read_intel_temperatures(module.call(), affinity, 72);
    ASSERT_EQ(readings.zones.size(), 64U);
    EXPECT_EQ(readings.zones.back().label, "Core 63");
    EXPECT_EQ(affinity.pinned.back(), 63U);
}

TEST(IntelTemperatures, NoUsableTjMaxMeansNothingAtAll) {
    // Both a target of 84 shifted to bit 16 and a failed read of the target register count as no
    // usable TjMax. Nothing is pinned and nothing is returned.
    for (const auto &target :
         {std::optional<std::uint64_t>(84ULL << 16U), std::optional<std::uint64_t>()}) {
        FakeModule module = intel_module();
        if (target) {
            module.msr[msr_temperature_target] = *target;
        } else {
            module.msr.erase(msr_temperature_target);
        }
        FakeAffinity affinity;
        const TemperatureReadings readings = read_intel_temperatures(module.call(), affinity, 4);
        EXPECT_TRUE(readings.zones.empty());
        EXPECT_EQ(readings.package, std::nullopt);
        EXPECT_TRUE(affinity.pinned.empty());
    }
}

TEST(IntelTemperatures, PackageStatusNotValidLeavesOnlyThePackageOut) {
    FakeModule module = intel_module();
    module.msr[msr_package_therm_status] = 40ULL << 16U;
    FakeAffinity affinity;
    // The package is left out, but both cores still read valid core status and give zones.
    const TemperatureReadings readings = read_intel_temperatures(module.call(), affinity, 2);
    EXPECT_EQ(readings.package, std::nullopt);
    EXPECT_EQ(readings.zones.size(), 2U);
}

// CCD temperature registers sit 4 bytes apart from smn_ccd_base.
std::uint64_t ccd_address(std::uint32_t i) { return smn_ccd_base + 4 * i; }

FakeModule amd_module() {
    FakeModule module;
    module.smn[smn_tctl] = 600U << 21U;
    for (std::uint32_t i = 0; i < 8; ++i) {
        // Bit 11 set marks the value valid. The raw value rises by 8 per CCD, and the expected
        // readings rise by one degree, 36 for CCD0 and 37 for CCD1.
        module.smn[ccd_address(i)] = (1U << 11U) | (0x2A8U + 8 * i);
    }
    return module;
}

TEST(AmdTemperatures, PackageAndEightCcds) {
    FakeModule module = amd_module();
    module.smn[ccd_address(5)] = 0x2A8U; // not valid: skipped, the loop goes on
    const auto readings = read_amd_temperatures(module.call());
    ASSERT_TRUE(readings);
    // The test expects 600 in the bits from 21 up to read as 75 degrees.
    EXPECT_EQ(readings->package, 75.0F);
    EXPECT_EQ(labels(readings->zones),
              (std::vector<std::string>{"CCD0", "CCD1", "CCD2", "CCD3", "CCD4", "CCD6", "CCD7"}));
    EXPECT_EQ(readings->zones[0].celsius, 36.0F);
    EXPECT_EQ(readings->zones[1].celsius, 37.0F);
}

TEST(AmdTemperatures, AFailedCcdEndsTheCcdReads) {
    // A failed read and an empty answer both stop the CCD loop at CCD3. The last logged call shows
    // CCD4 to CCD7 are never asked for.
    for (const bool empty : {false, true}) {
        FakeModule module = amd_module();
        module.smn.erase(ccd_address(3));
        if (empty) {
            module.smn_empty.insert(ccd_address(3));
        }
        const auto readings = read_amd_temperatures(module.call());
        ASSERT_TRUE(readings);
        EXPECT_EQ(labels(readings->zones), (std::vector<std::string>{"CCD0", "CCD1", "CCD2"}));
        EXPECT_EQ(module.calls.back(), "ioctl_read_smn " + std::to_string(ccd_address(3)));
    }
}

TEST(AmdTemperatures, TctlWithoutOutputStillReadsTheCcds) {
    FakeModule module = amd_module();
    module.smn.erase(smn_tctl);
    module.smn_empty.insert(smn_tctl);
    const auto readings = read_amd_temperatures(module.call());
    ASSERT_TRUE(readings);
    EXPECT_EQ(readings->package, std::nullopt);
    EXPECT_EQ(readings->zones.size(), 8U);
}

TEST(AmdTemperatures, AFailedTctlReadFailsTheWholeRead) {
    FakeModule module = amd_module();
    module.smn.erase(smn_tctl);
    // Only the Tctl read is made; no CCD is asked for once it fails.
    EXPECT_FALSE(read_amd_temperatures(module.call()));
    EXPECT_EQ(module.calls.size(), 1U);
}

TEST(PowerManagementTable, ZonesNumberedByPositionAmongKeptValues) {
    FakeModule module;
    // Indices 215 to 217 hold three values. The 200.0 is dropped, and 43.0 becomes Core 1, not
    // Core 2, because zones are numbered by their position among the kept values.
    module.pm_table = testing::power_management_table({{215, 41.5F}, {216, 200.0F}, {217, 43.0F}});
    EXPECT_EQ(read_pm_table_cores(module.call(), 3),
              (std::vector<TemperatureZone>{{"Core 0", 41.5F}, {"Core 1", 43.0F}}));
    EXPECT_EQ(module.calls,
              (std::vector<std::string>{"ioctl_update_pm_table", "ioctl_read_pm_table"}));
}

TEST(PowerManagementTable, FailedUpdateGivesNoValues) {
    FakeModule module;
    module.pm_table = testing::power_management_table({{215, 41.5F}});
    module.pm_update_fails = true;
    EXPECT_TRUE(read_pm_table_cores(module.call(), 8).empty());
    // The read is not attempted after the update fails.
    EXPECT_EQ(module.calls.size(), 1U);
}

} // namespace
} // namespace quorvane
