#include "cpu_identification.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace quorvane {
namespace {

constexpr std::string_view intel_vendor = "GenuineIntel";
constexpr std::string_view amd_vendor = "AuthenticAMD";
constexpr std::string_view hygon_vendor = "HygonGenuine";
constexpr std::string_view invalid_brand = "Invalid Processor Brand String";

std::uint32_t bits(std::uint32_t value, unsigned low, unsigned count) {
    return (value >> low) & ((1U << count) - 1U);
}

void append_register(std::string &out, std::uint32_t value) {
    std::array<char, 4> bytes{};
    std::memcpy(bytes.data(), &value, bytes.size());
    out.append(bytes.data(), bytes.size());
}

// One UTF-8 sequence at the start of text: its code point and length, or nothing when it is
// not well-formed (overlong forms, surrogates and values above U+10FFFF included).
struct CodePoint {
    char32_t value = 0;
    std::size_t length = 0;
};

std::optional<CodePoint> next_code_point(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        return CodePoint{lead, 1};
    }
    // Lead bytes C0, C1 and F5 to FF never start a sequence.
    std::size_t length = 0;
    char32_t minimum = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        minimum = 0x10000;
    } else {
        return std::nullopt;
    }
    char32_t value = lead & (0x7FU >> length);
    if (text.size() < length) {
        return std::nullopt;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0U) != 0x80U) {
            return std::nullopt;
        }
        value = (value << 6U) | (byte(i) & 0x3FU);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return std::nullopt;
    }
    return CodePoint{value, length};
}

// Unicode White_Space.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// The text without leading and trailing white space, or nothing when it is not valid UTF-8.
std::optional<std::string> trimmed_utf8(std::string_view text) {
    std::size_t begin = text.size();
    std::size_t end = 0;
    for (std::size_t at = 0; at < text.size();) {
        const auto point = next_code_point(text.substr(at));
        if (!point) {
            return std::nullopt;
        }
        if (!is_white_space(point->value)) {
            begin = std::min(begin, at);
            end = at + point->length;
        }
        at += point->length;
    }
    if (begin >= end) {
        return std::string();
    }
    return std::string(text.substr(begin, end - begin));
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
    const std::uint32_t model = model_extended ? extended_model * 16 + base_model : base_model;
    return {cpu_vendor(vendor_string), family, model, stepping};
}

std::string decode_cpu_brand(std::span<const std::uint8_t, 48> bytes) {
    std::string_view text(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    text = text.substr(0, text.find('\0'));
    return trimmed_utf8(text).value_or(std::string(invalid_brand));
}

std::optional<CpuIdentity> identify_cpu(const Cpuid &query) {
    const CpuidRegisters leaf0 = query(0);
    if (leaf0.eax == 0) {
        return std::nullopt;
    }
    return decode_cpu_identity(cpu_vendor_string(leaf0), query(1).eax);
}

std::optional<std::string> cpu_brand(const Cpuid &query) {
    constexpr std::uint32_t first_brand_leaf = 0x80000002;
    constexpr std::uint32_t last_brand_leaf = 0x80000004;
    if (query(0x80000000).eax < last_brand_leaf) {
        return std::nullopt;
    }
    std::array<std::uint8_t, 48> bytes{};
    std::size_t at = 0;
    for (std::uint32_t leaf = first_brand_leaf; leaf <= last_brand_leaf; ++leaf) {
        const CpuidRegisters r = query(leaf);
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
