#pragma once
// One CPUID query, as the registers it answers with.

#include <cstdint>
#include <functional>

namespace quorvane {

struct CpuidRegisters {
    std::uint32_t eax = 0;
    std::uint32_t ebx = 0;
    std::uint32_t ecx = 0;
    std::uint32_t edx = 0;
};

// Issues CPUID for a leaf (sub-leaf 0). Tests put a table of recorded registers in its place.
using Cpuid = std::function<CpuidRegisters(std::uint32_t leaf)>;

// The processor's own answer: on x86 through the compiler's intrinsic; other processors have no
// such instruction and answer every leaf with zeros.
CpuidRegisters cpuid(std::uint32_t leaf);

} // namespace quorvane
