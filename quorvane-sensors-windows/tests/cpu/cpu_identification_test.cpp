/*
 * Tests for reading the processor's identity through the CPUID query. They check how the 12-byte
 * vendor string picks a vendor and how leaf 1 EAX is decoded into family, model and stepping under
 * per-vendor rules. They also check how 48 brand bytes become a trimmed string, and that the
 * querying functions ask only the leaves they need. FakeCpu stands in for the instruction: its
 * query() returns a Cpuid that answers from a table and records each leaf asked. The last test
 * runs the real instruction.
 */
#include "cpu/cpu_identification.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace quorvane {
namespace {

// Copies the first four bytes in memory order, so on a little-endian host the first character
// lands in the lowest byte, which is how the processor packs text into a register. Callers must
// pass at least four bytes.
std::uint32_t register_of(std::string_view four) {
    std::uint32_t value = 0;
    std::memcpy(&value, four.data(), 4);
    return value;
}

// Leaf 0 as a processor with this vendor string and maximum basic leaf answers it.
CpuidRegisters leaf0_of(std::string_view vendor, std::uint32_t max_leaf) {
    // CPUID puts the vendor's first four characters in EBX, the next four in EDX and the last four
    // in ECX. That is why the pieces at offsets 8 and 4 appear swapped against the register order
    // eax, ebx, ecx, edx.
    return {max_leaf, register_of(vendor.substr(0, 4)), register_of(vendor.substr(8, 4)),
            register_of(vendor.substr(4, 4))};
}

// A processor that answers from a table and remembers which leaves were asked.
struct FakeCpu {
    // Leaves missing from the table answer with value-initialised registers, so every register
    // reads zero.
    std::map<std::uint32_t, CpuidRegisters> leaves;
    // Every query in call order, repeats included, so a test can prove which leaves a function did
    // not touch.
    std::vector<std::uint32_t> asked;

    Cpuid query() {
        // The callable captures this. The fake must outlive it, and edits to leaves made after
        // query() are seen by it.
        return [this](std::uint32_t leaf) {
            asked.push_back(leaf);
            const auto found = leaves.find(leaf);
            return found == leaves.end() ? CpuidRegisters{} : found->second;
        };
    }
};

// Packs the leaf 1 EAX fields: stepping in bits 0 to 3, base model 4 to 7, base family 8 to 11,
// extended model 16 to 19 and extended family from bit 20. Nothing is masked. For example, (8, 6,
// 15, 0, 2) gives 0x00860F02.
std::uint32_t leaf1_eax(std::uint32_t ext_family, std::uint32_t ext_model,
                        std::uint32_t base_family, std::uint32_t base_model,
                        std::uint32_t stepping) {
    return ext_family << 20 | ext_model << 16 | base_family << 8 | base_model << 4 | stepping;
}

// Only the exact 12-character strings map to Intel or Amd. A thirteenth byte, other vendors'
// strings and non-text bytes all give Other. The last case needs the explicit length because its
// literal holds a zero byte.
TEST(CpuVendor, VendorStrings) {
    const std::vector<std::pair<std::string, CpuVendor>> cases = {
        {"GenuineIntel", CpuVendor::Intel},
        {"AuthenticAMD", CpuVendor::Amd},
        {"HygonGenuine", CpuVendor::Other},
        {"  Shanghai  ", CpuVendor::Other},
        {"GenuineIntel\xff", CpuVendor::Other},
        {std::string("\xff\xfe\x00\x01GenuineI", 12), CpuVendor::Other},
    };
    for (const auto &[vendor, expected] : cases) {
        EXPECT_EQ(cpu_vendor(vendor), expected) << vendor;
    }
    // A round trip through leaf0_of, which checks that cpu_vendor_string reassembles the registers
    // as EBX, EDX, ECX.
    EXPECT_EQ(cpu_vendor_string(leaf0_of("AuthenticAMD", 0x10)), "AuthenticAMD");
}

// expected is listed as vendor, family, model, stepping. name is printed when a case fails.
struct DecodeCase {
    std::string name;
    std::string vendor;
    std::uint32_t eax;
    CpuIdentity expected;
};

// The cases fit these rules. AMD strings, and the Hygon string even though it yields Other, add
// the extended family and model only at base family 15. Intel adds the extended family at 15 and
// the extended model at 6 or 15. Other strings always add both. The family sum wraps at 256: 15 +
// 0xFF = 270 becomes 14. Bits 28 to 31 are ignored. The recorded 0x000906EA gives model 9 << 4 |
// 0xE = 158.
TEST(CpuIdentity, FamilyAndModelRulesPerVendorString) {
    const auto intel = CpuVendor::Intel;
    const auto amd = CpuVendor::Amd;
    const auto other = CpuVendor::Other;
    const std::vector<DecodeCase> cases = {
        {"AMD family 15 with extensions",
         "AuthenticAMD",
         leaf1_eax(8, 6, 15, 0, 2),
         {amd, 23, 96, 2}},
        {"Intel family 6 takes the extended model",
         "GenuineIntel",
         leaf1_eax(0, 8, 6, 12, 9),
         {intel, 6, 140, 9}},
        {"recorded Intel leaf 1", "GenuineIntel", 0x000906EA, {intel, 6, 158, 10}},
        {"AMD 15 + 0x0A", "AuthenticAMD", leaf1_eax(0x0A, 0, 15, 1, 0), {amd, 25, 1, 0}},
        {"Intel 15 + 0x0A", "GenuineIntel", leaf1_eax(0x0A, 2, 15, 1, 0), {intel, 25, 33, 0}},
        {"Intel family 6 ignores the extended family",
         "GenuineIntel",
         leaf1_eax(1, 3, 6, 5, 0),
         {intel, 6, 53, 0}},
        {"AMD family 6 ignores both extensions",
         "AuthenticAMD",
         leaf1_eax(1, 3, 6, 5, 0),
         {amd, 6, 5, 0}},
        {"other vendors always add both",
         "CentaurHauls",
         leaf1_eax(1, 3, 6, 5, 0),
         {other, 7, 53, 0}},
        {"Hygon decodes by the AMD rules",
         "HygonGenuine",
         leaf1_eax(8, 6, 15, 0, 1),
         {other, 23, 96, 1}},
        {"Hygon below 15 keeps the base model",
         "HygonGenuine",
         leaf1_eax(0, 6, 6, 3, 1),
         {other, 6, 3, 1}},
        {"AMD family sum wraps at 256",
         "AuthenticAMD",
         leaf1_eax(0xFF, 0xF, 15, 0xF, 0xF),
         {amd, 14, 255, 15}},
        {"other vendor family sum wraps",
         "CentaurHauls",
         leaf1_eax(0xFF, 0, 6, 0, 0),
         {other, 5, 0, 0}},
        {"reserved high bits are ignored",
         "GenuineIntel",
         0xF0000000U | leaf1_eax(0, 0, 6, 1, 1),
         {intel, 6, 1, 1}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(decode_cpu_identity(c.vendor, c.eax), c.expected) << c.name;
    }
}

// identify_cpu takes the vendor and the highest basic leaf from leaf 0, then decodes leaf 1 EAX,
// as in the first AMD decode case.
TEST(CpuIdentity, ReadsLeavesZeroAndOne) {
    FakeCpu cpu;
    cpu.leaves[0] = leaf0_of("AuthenticAMD", 0x10);
    cpu.leaves[1] = {leaf1_eax(8, 6, 15, 0, 2), 0, 0, 0};
    EXPECT_EQ(identify_cpu(cpu.query()), (CpuIdentity{CpuVendor::Amd, 23, 96, 2}));
}

// Leaf 0 reports 0 as the highest basic leaf. Leaf 1 is then never asked, even though the table
// has it, and there is no identity.
TEST(CpuIdentity, NoLeafOneGivesNoIdentity) {
    FakeCpu cpu;
    cpu.leaves[0] = leaf0_of("GenuineIntel", 0);
    cpu.leaves[1] = {leaf1_eax(0, 8, 6, 12, 9), 0, 0, 0};
    EXPECT_EQ(identify_cpu(cpu.query()), std::nullopt);
    EXPECT_EQ(cpu.asked, std::vector<std::uint32_t>{0});
}

// The 48 bytes start zeroed. Longer text is cut at 48 bytes and shorter text is padded with zeros.
std::array<std::uint8_t, 48> brand_bytes(std::string_view text) {
    std::array<std::uint8_t, 48> bytes{};
    std::memcpy(bytes.data(), text.data(), std::min(text.size(), bytes.size()));
    return bytes;
}

// The cases show several rules. Bytes after the first zero are dropped. Blanks are trimmed at both
// ends, including the multi-byte ones in the fifth case. A full 48 bytes with no terminator is
// accepted. Well-formed multi-byte text is kept. Any malformed byte sequence, including one cut
// short by a zero, gives the fixed invalid-brand text.
TEST(CpuBrand, CutCheckAndTrim) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz  ", "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz"},
        {"AMD Ryzen 7 5800X 8-Core Processor            ", "AMD Ryzen 7 5800X 8-Core Processor"},
        {"123456789012345678901234567890123456789012345678",
         "123456789012345678901234567890123456789012345678"},
        {"\t\n Name \r", "Name"},
        {"\xc2\xa0Name\xe3\x80\x80", "Name"},
        {"Caf\xc3\xa9 \xe2\x82\xac", "Caf\xc3\xa9 \xe2\x82\xac"},
        {"   ", ""},
        {"", ""},
        {std::string("Name\0\xff\xff", 7), "Name"},
        {"Name\xff", "Invalid Processor Brand String"},
        {"\xc0\xafName", "Invalid Processor Brand String"},
        {"\xed\xa0\x80", "Invalid Processor Brand String"},
        {"\xf4\x90\x80\x80", "Invalid Processor Brand String"},
        {std::string("Name \xe2\x82\0", 8), "Invalid Processor Brand String"},
    };
    // raw is streamed as the failure message and may hold zero bytes.
    for (const auto &[raw, expected] : cases) {
        EXPECT_EQ(decode_cpu_brand(brand_bytes(raw)), expected) << raw;
    }
}

// The brand is spread over leaves 0x80000002 to 0x80000004, 16 bytes each in eax, ebx, ecx, edx
// order. Leaf 0x80000000 EAX must reach the last of these, and 0x80000008 does.
TEST(CpuBrand, ReadsTheThreeBrandLeavesInOrder) {
    const std::string brand = "  AMD EPYC 7B13 64-Core Processor";
    const auto bytes = brand_bytes(brand);
    FakeCpu cpu;
    cpu.leaves[0x80000000] = {0x80000008, 0, 0, 0};
    // Leaf i gets bytes i * 16 to i * 16 + 15 of the brand.
    for (std::uint32_t i = 0; i < 3; ++i) {
        CpuidRegisters r;
        std::memcpy(&r.eax, bytes.data() + i * 16, 4);
        std::memcpy(&r.ebx, bytes.data() + i * 16 + 4, 4);
        std::memcpy(&r.ecx, bytes.data() + i * 16 + 8, 4);
        std::memcpy(&r.edx, bytes.data() + i * 16 + 12, 4);
        cpu.leaves[0x80000002 + i] = r;
    }
    EXPECT_EQ(cpu_brand(cpu.query()), "AMD EPYC 7B13 64-Core Processor");

    // With 0x80000003 as the highest extended leaf, the third brand leaf is out of range. No brand
    // is given and only the range leaf is asked.
    cpu.leaves[0x80000000].eax = 0x80000003;
    // Cleared so the check below sees only the second call's queries.
    cpu.asked.clear();
    EXPECT_EQ(cpu_brand(cpu.query()), std::nullopt);
    EXPECT_EQ(cpu.asked, std::vector<std::uint32_t>{0x80000000});
}

// The real instruction on this machine (under Wine in the Windows build).
TEST(CpuIdentification, ThisProcessorAnswers) {
    // Called without a query, so the real instruction answers. The values depend on the machine,
    // so only presence and a nonzero family are checked.
    const auto identity = identify_cpu();
    ASSERT_TRUE(identity.has_value());
    EXPECT_GT(identity->family, 0U);
    EXPECT_TRUE(cpu_brand().has_value());
}

} // namespace
} // namespace quorvane
