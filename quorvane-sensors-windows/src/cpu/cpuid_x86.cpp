#include "cpuid.hpp"

#include <cpuid.h>

namespace quorvane {

CpuidRegisters cpuid(std::uint32_t leaf) {
    CpuidRegisters r;
    // The raw instruction: __get_cpuid would refuse leaves above the maximum, but the callers
    // read the maximum themselves and decide.
    __cpuid_count(leaf, 0U, r.eax, r.ebx, r.ecx, r.edx);
    return r;
}

} // namespace quorvane
