#pragma once
// The processor's vendor, family, model and stepping and its brand text, read with CPUID.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "analysis_records.hpp"
#include "cpuid.hpp"

namespace quorvane {

// The 12 vendor bytes of leaf 0: EBX, EDX, ECX.
std::string cpu_vendor_string(const CpuidRegisters &leaf0);

CpuVendor cpu_vendor(std::string_view vendor_string);

// Stepping, family and model of leaf 1 EAX, decoded by the rules of the vendor string itself.
CpuIdentity decode_cpu_identity(std::string_view vendor_string, std::uint32_t leaf1_eax);

// The 48 brand bytes cut at the first NUL, checked as UTF-8 and trimmed.
std::string decode_cpu_brand(std::span<const std::uint8_t, 48> bytes);

// No identity when the processor has no leaf 1.
std::optional<CpuIdentity> identify_cpu(const Cpuid &query);
std::optional<CpuIdentity> identify_cpu();

// No brand when the extended leaves stop below 0x80000004.
std::optional<std::string> cpu_brand(const Cpuid &query);
std::optional<std::string> cpu_brand();

} // namespace quorvane
