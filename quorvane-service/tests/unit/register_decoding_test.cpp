/*
 * Tests the decoders that turn raw register and table values into TjMax, core temperatures, energy
 * units and power, using literal bit patterns so each expected value can be traced by hand. The
 * energy tests drive one EnergyCounterState through a series of energy_sample calls, and each
 * result depends on the counter and tick that the call before stored.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <optional>
#include <vector>

#include "sensor/energy_counter.hpp"
#include "sensor/register_decoding.hpp"
#include "support/power_management_table.hpp"

namespace quorvane {
namespace {

constexpr std::uint64_t valid = 1ULL << 31U;

std::uint64_t readout(std::uint64_t degrees) { return degrees << 16U; }

TEST(RegisterDecoding, TjMaxAcceptedFrom85) {
    EXPECT_EQ(decode_tjmax(100ULL << 16U), 100U);
    EXPECT_EQ(decode_tjmax(85ULL << 16U), 85U);
    // TjMax below 85 is rejected rather than returned.
    EXPECT_EQ(decode_tjmax(84ULL << 16U), std::nullopt);
    // Only bits 23:16 count.
    EXPECT_EQ(decode_tjmax((0xFFULL << 24U) | (100ULL << 16U) | 0xFFFFU), 100U);
}

TEST(RegisterDecoding, IntelThermalStatus) {
    struct Case {
        const char *name;
        std::uint64_t status;
        std::uint32_t tjmax;
        std::optional<float> expected;
    };
    // Temperature is TjMax minus the readout in bits 22:16, and it counts only when bit 31 is set.
    // 100 - 35 gives 65, and 100 - 95 gives 5, the lowest value kept. 100 - 96 gives 4 and is
    // dropped, and 100 - 127 would be negative.
    const Case cases[] = {
        {"readout 35 below 100", valid | readout(35), 100, 65.0F},
        {"reading not valid", readout(35), 100, std::nullopt},
        {"4 degrees is implausible", valid | readout(96), 100, std::nullopt},
        {"5 degrees is kept", valid | readout(95), 100, 5.0F},
        {"readout 0 at TjMax", valid, 100, 100.0F},
        {"readout above TjMax goes negative", valid | readout(127), 100, std::nullopt},
        {"bit 23 is not part of the readout", valid | readout(0x80 | 35), 100, 65.0F},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(decode_intel_thermal_status(c.status, c.tjmax), c.expected) << c.name;
    }
}

TEST(RegisterDecoding, AmdTctl) {
    struct Case {
        const char *name;
        std::uint32_t raw;
        std::optional<float> expected;
    };
    // Bits 31:21 count eighths of a degree: 120 steps is 15.0, and 521 steps is 65.125. Bit 19, or
    // bits 17:16 both set, subtract 49 once, so 600 steps gives 75 - 49 = 26. 120 steps with bit
    // 19 would be negative, and 1001 steps, 125.125, is over the 125 limit.
    const Case cases[] = {
        {"120 steps", 120U << 21U, 15.0F},
        {"range bit 19 subtracts 49", (120U << 21U) | (1U << 19U), std::nullopt},
        {"bits 17:16 both set subtract 49", (600U << 21U) | (3U << 16U), 26.0F},
        {"bit 16 alone subtracts nothing", (600U << 21U) | (1U << 16U), 75.0F},
        {"both conditions subtract once", (600U << 21U) | (1U << 19U) | (3U << 16U), 26.0F},
        {"eighth of a degree", 521U << 21U, 65.125F},
        {"above 125", 1001U << 21U, std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(decode_tctl(c.raw), c.expected) << c.name;
    }
}

TEST(RegisterDecoding, AmdCcd) {
    struct Case {
        const char *name;
        std::uint32_t raw;
        std::optional<float> expected;
    };
    // Bit 11 must be set, and the low bits hold eighths of a degree less 49: 0x2A8 is 680 steps,
    // and 680 / 8 - 49 = 36. Ten steps gives a negative value and is dropped.
    const Case cases[] = {
        {"680 steps", (1U << 11U) | 0x2A8U, 36.0F},
        {"valid bit clear", 0x2A8U, std::nullopt},
        {"below the offset", (1U << 11U) | 10U, std::nullopt},
        {"bits above 11 ignored", 0xFFFFF000U | (1U << 11U) | 0x2A8U, 36.0F},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(decode_ccd(c.raw), c.expected) << c.name;
    }
}

TEST(RegisterDecoding, PowerManagementTableCores) {
    // Entry 215 is the high half of word 107, entry 216 the low half of word 108.
    const auto table =
        testing::power_management_table({{215, 41.5F}, {216, 200.0F}, {217, 43.25F}});
    // Cores are read from entry 215 on, and values out of range are dropped rather than stopping
    // the scan. With 16 cores, entry 216's 200.0 and the zero entries from 218 on are left out,
    // which leaves two values.
    EXPECT_EQ(decode_pm_table_cores(table, 16), (std::vector<float>{41.5F, 43.25F}));
    EXPECT_EQ(decode_pm_table_cores(table, 1), (std::vector<float>{41.5F}));

    const auto odd = testing::power_management_table({{215, std::bit_cast<float>(0x7FC00000U)},
                                                      {216, std::bit_cast<float>(0x7F800000U)},
                                                      {217, 4.0F},
                                                      {218, 50.0F},
                                                      {222, 60.0F},
                                                      {223, 70.0F}});
    // Not finite or implausible values are left out; entry 223 is past the eighth core.
    EXPECT_EQ(decode_pm_table_cores(odd, 64), (std::vector<float>{50.0F, 60.0F}));

    // A table cut short: word 108 holds entries 216 and 217, word 107 is the last one returned.
    auto short_table = testing::power_management_table({{215, 41.5F}, {217, 43.25F}});
    // 108 words end at word 107, which holds entry 215, so 43.25 in entry 217 is cut off.
    short_table.resize(108);
    EXPECT_EQ(decode_pm_table_cores(short_table, 8), (std::vector<float>{41.5F}));
    EXPECT_TRUE(decode_pm_table_cores({}, 8).empty());
}

TEST(RegisterDecoding, EnergyUnit) {
    // Bits 12:8 give an exponent n, and the unit is 1 / 2^n. 16 gives 1/65536, 0 gives 1, and 14
    // gives 1/16384.
    EXPECT_EQ(decode_energy_unit(16U << 8U), 1.0 / 65536.0);
    EXPECT_EQ(decode_energy_unit(0), 1.0);
    // Bits 12:8 only.
    EXPECT_EQ(decode_energy_unit(0xFFFFE000U | (14U << 8U) | 0xFFU), 1.0 / 16384.0);
}

// Starts a state whose unit is already known and that holds no previous sample, so the first
// energy_sample call only records its counter and tick.
EnergyCounterState known_unit(double unit) {
    EnergyCounterState state;
    state.state = EnergyCounterState::Stage::NoPreviousSample;
    state.unit = unit;
    return state;
}

TEST(EnergyCounter, PowerFromTheSecondSampleOn) {
    EnergyCounterState state = known_unit(1.0 / 65536.0);
    EXPECT_EQ(energy_sample(state, 1000, 5000), std::nullopt);
    // Power is the counter growth times the unit, divided by the elapsed ticks in thousandths.
    // 65536 × (1/65536) over 1000 ticks is 1.0. Three more units over 500 ticks is 6.0.
    EXPECT_EQ(energy_sample(state, 1000 + 65536, 6000), 1.0F);
    EXPECT_EQ(energy_sample(state, 1000 + 65536 * 4, 6500), 6.0F);
    EXPECT_EQ(state.previous_counter, 1000U + 65536U * 4U);
    EXPECT_EQ(state.previous_tick, 6500U);
}

TEST(EnergyCounter, OneWrapOfTheCounter) {
    EnergyCounterState state = known_unit(1.0);
    energy_sample(state, 0xFFFFFFFFU - 255U, 1000);
    // The 32-bit counter wraps: 256 counts up to the wrap and 256 after it make 512 over 1000
    // ticks.
    EXPECT_EQ(energy_sample(state, 256, 2000), 512.0F);
}

TEST(EnergyCounter, SameTickGivesNothingButBecomesThePreviousSample) {
    EnergyCounterState state = known_unit(1.0);
    energy_sample(state, 100, 1000);
    EXPECT_EQ(energy_sample(state, 200, 1000), std::nullopt);
    EXPECT_EQ(state.previous_counter, 200U);
    // The stored 200 at tick 1000 becomes the base, so 100 counts over 1000 ticks give 100.
    EXPECT_EQ(energy_sample(state, 300, 2000), 100.0F);
    // A tick that went backwards is no sample either.
    EXPECT_EQ(energy_sample(state, 400, 1500), std::nullopt);
}

TEST(EnergyCounter, ImplausiblePowerIsDropped) {
    EnergyCounterState state = known_unit(1.0);
    energy_sample(state, 0, 1000);
    EXPECT_EQ(energy_sample(state, 1000, 2000), std::nullopt);
    // A dropped sample still becomes the previous one. 1999 - 1000 over 1000 ticks gives 999,
    // while measuring from 0 at tick 1000 would give 999.5.
    EXPECT_EQ(energy_sample(state, 1999, 3000), 999.0F);
    // Zero growth is a plausible 0 W.
    EXPECT_EQ(energy_sample(state, 1999, 4000), 0.0F);
}

} // namespace
} // namespace quorvane
