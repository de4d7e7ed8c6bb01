/*
 * Identifies the processor from CPUID answers supplied by a Cpuid function, so tests can replay
 * recorded registers. identify_cpu reads the vendor bytes of leaf 0 and decodes leaf 1 EAX into
 * family, model and stepping by that vendor's rules. cpu_brand gathers the 48 bytes of the three
 * extended brand leaves and decodes them as trimmed UTF-8 text. Both check the highest leaf the
 * processor reports before asking for further leaves.
 */
#include "cpu_identification.hpp"

#include <array>
#include <cstring>

#include "text/fields.hpp"
#include "text/unicode.hpp"

namespace quorvane {
namespace {

constexpr std::string_view intel_vendor = "GenuineIntel";
constexpr std::string_view amd_vendor = "AuthenticAMD";
constexpr std::string_view hygon_vendor = "HygonGenuine";
constexpr std::string_view invalid_brand = "Invalid Processor Brand String";

// Takes count bits starting at bit low: bits(0x00A20F12, 8, 4) is 0xF.
std::uint32_t bits(std::uint32_t value, unsigned low, unsigned count) {
    return (value >> low) & ((1U << count) - 1U);
}

// The register's bytes go out in memory order, lowest byte first on x86, which is the order the
// vendor and brand text is stored in.
void append_register(std::string &out, std::uint32_t value) {
    std::array<char, 4> bytes{};
    std::memcpy(bytes.data(), &value, bytes.size());
    out.append(bytes.data(), bytes.size());
}

// The text without leading and trailing white space, or nothing when it is not valid UTF-8.
std::optional<std::string> trimmed_utf8(std::string_view text) {
    if (!text::is_valid_utf8(text)) {
        return std::nullopt;
    }
    return std::string(text::trim_white_space(text));
}

} // namespace

std::string cpu_vendor_string(const CpuidRegisters &leaf0) {
    std::string out;
    append_register(out, leaf0.ebx);
    append_register(out, leaf0.edx);
    append_register(out, leaf0.ecx);
    return out;
}

CpuVendor cpu_vendor(std::string_view vendor_string) {
    if (vendor_string == intel_vendor) {
        return CpuVendor::Intel;
    }
    if (vendor_string == amd_vendor) {
        return CpuVendor::Amd;
    }
    return CpuVendor::Other;
}

CpuIdentity decode_cpu_identity(std::string_view vendor_string, std::uint32_t leaf1_eax) {
    const std::uint32_t stepping = bits(leaf1_eax, 0, 4);
    const std::uint32_t base_model = bits(leaf1_eax, 4, 4);
    const std::uint32_t base_family = bits(leaf1_eax, 8, 4);
    const std::uint32_t extended_model = bits(leaf1_eax, 16, 4);
    const std::uint32_t extended_family = bits(leaf1_eax, 20, 8);

    // Vendors other than the three named below always combine the base and extended fields.
    bool family_extended = true;
    bool model_extended = true;
    if (vendor_string == intel_vendor) {
        family_extended = base_family == 15;
        model_extended = base_family == 6 || base_family == 15;
    } else if (vendor_string == amd_vendor || vendor_string == hygon_vendor) {
        family_extended = base_family == 15;
        model_extended = base_family == 15;
    }
    // Both are 8-bit values: the family sum wraps at 256.
    const std::uint32_t family =
        (family_extended ? base_family + extended_family : base_family) & 0xFFU;
    // For AMD with EAX 0x00A20F12: stepping 2, base model 1, base family 15, extended model 2 and
    // extended family 10, so family 25 and model 2·16+1 = 33.
    const std::uint32_t model = model_extended ? extended_model * 16 + base_model : base_model;
    return {cpu_vendor(vendor_string), family, model, stepping};
}

std::string decode_cpu_brand(std::span<const std::uint8_t, 48> bytes) {
    std::string_view text(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    // Without a NUL, find gives npos and all 48 bytes are kept.
    text = text.substr(0, text.find('\0'));
    // Text that is not valid UTF-8 becomes the fixed invalid-brand text rather than no brand.
    return trimmed_utf8(text).value_or(std::string(invalid_brand));
}

std::optional<CpuIdentity> identify_cpu(const Cpuid &query) {
    const CpuidRegisters leaf0 = query(0);
    // Leaf 0 EAX is the highest basic leaf; 0 means leaf 1 cannot be asked.
    if (leaf0.eax == 0) {
        return std::nullopt;
    }
    return decode_cpu_identity(cpu_vendor_string(leaf0), query(1).eax);
}

std::optional<std::string> cpu_brand(const Cpuid &query) {
    constexpr std::uint32_t first_brand_leaf = 0x80000002;
    constexpr std::uint32_t last_brand_leaf = 0x80000004;
    // Leaf 0x80000000 EAX is the highest extended leaf, and it must reach the last brand leaf.
    if (query(0x80000000).eax < last_brand_leaf) {
        return std::nullopt;
    }
    std::array<std::uint8_t, 48> bytes{};
    std::size_t at = 0;
    for (std::uint32_t leaf = first_brand_leaf; leaf <= last_brand_leaf; ++leaf) {
        const CpuidRegisters r = query(leaf);
        // Three leaves of four 4-byte registers fill the 48 bytes exactly, in EAX, EBX, ECX, EDX
        // order.
        for (const std::uint32_t value : {r.eax, r.ebx, r.ecx, r.edx}) {
            std::memcpy(bytes.data() + at, &value, sizeof value);
            at += sizeof value;
        }
    }
    return decode_cpu_brand(bytes);
}

std::optional<CpuIdentity> identify_cpu() { return identify_cpu(cpuid); }

std::optional<std::string> cpu_brand() { return cpu_brand(cpuid); }

} // namespace quorvane
