/*
 * Tests read_processor_inputs, which takes a parsed spec database and a set of ProcessorSources
 * and returns either the kept processor inputs or an error text. FakeMachine logs each source
 * call, so the tests can check that each source is asked once, in a fixed order, and not at all
 * when the database failed to parse. The database entry is picked by identity and by a thread
 * count capped at 255. Missing answers take fixed fallbacks.
 */
#include "loop/processor_inputs.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvane {
namespace {

// Both database entries carry this identity's family and model, so they differ only by thread
// count.
constexpr CpuIdentity zen{CpuVendor::Amd, 0x19, 0x21, 0};

// The thread parameter is 8 bits wide, so 255 is the largest count an entry built here can carry.
CpuSpec entry(std::string name, std::uint8_t threads) {
    CpuSpec spec;
    spec.vendor = CpuVendor::Amd;
    spec.family = zen.family;
    spec.model = zen.model;
    spec.name = std::move(name);
    spec.base_mhz = 3000;
    spec.tdp_watts = 105;
    spec.threads = threads;
    return spec;
}

// Sources that answer as a test says and log the order they are asked in.
struct FakeMachine {
    std::vector<std::string> asked;
    // The defaults describe a matching machine: the zen identity, 16 logical processors and 32000
    // MB.
    std::optional<CpuIdentity> identity = zen;
    std::uint32_t logical = 16;
    std::optional<double> total_mb = 32'000.0;

    ProcessorSources sources() {
        return ProcessorSources{
            .identify =
                [this] {
                    asked.push_back("identity");
                    return identity;
                },
            .brand =
                [this] {
                    asked.push_back("brand");
                    return std::optional<std::string>("AMD Ryzen Test");
                },
            .reported_logical =
                [this] {
                    asked.push_back("logical");
                    return logical;
                },
            .core_counts =
                [this] {
                    asked.push_back("cores");
                    return std::optional<CoreCounts>({8, 16});
                },
            .total_memory_mb =
                [this] {
                    asked.push_back("memory");
                    return total_mb;
                },
        };
    }
};

// "Sixteen" matches the default machine. "Wide" is the entry a machine with more processors than
// 255 is matched to.
SpecFile database() { return SpecFile{{entry("Sixteen", 16), entry("Wide", 255)}}; }

TEST(ProcessorInputs, AskedOnceInOrderAndKept) {
    FakeMachine machine;
    const auto inputs = read_processor_inputs(database(), machine.sources());
    ASSERT_TRUE(inputs.has_value());
    // Identity, brand, logical count, core counts and memory are each asked once, in this order.
    EXPECT_EQ(machine.asked,
              (std::vector<std::string>{"identity", "brand", "logical", "cores", "memory"}));
    EXPECT_EQ(inputs->identity, zen);
    EXPECT_EQ(inputs->brand, "AMD Ryzen Test");
    EXPECT_EQ(inputs->logical, 16U);
    ASSERT_TRUE(inputs->spec.has_value());
    EXPECT_EQ(inputs->spec->name, "Sixteen");
    EXPECT_EQ(inputs->core_counts, (CoreCounts{8, 16}));
    EXPECT_EQ(inputs->total_mb, 32'000.0);
}

TEST(ProcessorInputs, ThreeHundredProcessorsAreLookedUpWith255) {
    FakeMachine machine;
    machine.logical = 300;
    const auto inputs = read_processor_inputs(database(), machine.sources());
    ASSERT_TRUE(inputs.has_value());
    ASSERT_TRUE(inputs->spec.has_value());
    EXPECT_EQ(inputs->spec->name, "Wide");
    EXPECT_EQ(inputs->logical, 300U);
    // 256 maps to 255, while 255 and 1 pass through unchanged.
    EXPECT_EQ(lookup_threads(255), 255);
    EXPECT_EQ(lookup_threads(256), 255);
    EXPECT_EQ(lookup_threads(1), 1);
}

TEST(ProcessorInputs, MissingAnswersTakeTheirFallbacks) {
    FakeMachine machine;
    machine.identity.reset();
    machine.logical = 0;
    machine.total_mb.reset();
    const auto inputs = read_processor_inputs(database(), machine.sources());
    ASSERT_TRUE(inputs.has_value());
    EXPECT_FALSE(inputs->spec.has_value());
    // No identity means no spec, a logical count of 0 becomes 1, and unknown memory becomes 0.
    EXPECT_EQ(inputs->logical, 1U);
    EXPECT_EQ(inputs->total_mb, 0.0);

    FakeMachine other;
    other.identity = CpuIdentity{CpuVendor::Intel, 6, 0x99, 0};
    // An identity with no database entry also leaves spec empty.
    EXPECT_FALSE(read_processor_inputs(database(), other.sources())->spec.has_value());
}

TEST(ProcessorInputs, ADatabaseThatDoesNotParseStopsBeforeAnythingIsAsked) {
    FakeMachine machine;
    const auto broken = parse_spec_database_text("{\"version\": 2, \"entries\": [");
    ASSERT_FALSE(broken.has_value());
    const auto inputs = read_processor_inputs(broken, machine.sources());
    ASSERT_FALSE(inputs.has_value());
    // The error wraps the parse error's text, and the empty log shows that no source was called.
    EXPECT_EQ(inputs.error(), "the embedded database must parse: " + broken.error().text());
    EXPECT_TRUE(machine.asked.empty());
}

TEST(ProcessorInputs, ThisMachineWithTheBuiltInDatabase) {
    const auto inputs = read_processor_inputs(parse_spec_database(), system_processor_sources());
    ASSERT_TRUE(inputs.has_value());
    // On real hardware only loose bounds can be expected: at least one logical processor and some
    // memory.
    EXPECT_GE(inputs->logical, 1U);
    EXPECT_GT(inputs->total_mb, 0.0);
}

} // namespace
} // namespace quorvane
