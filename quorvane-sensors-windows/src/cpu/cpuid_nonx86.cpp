#include "cpuid.hpp"

namespace quorvane {

// A processor without the instruction answers as one whose highest leaf is 0 and whose vendor
// string is empty: the identification then reads an unknown vendor and no brand.
CpuidRegisters cpuid(std::uint32_t) {
    return CpuidRegisters{};
}

} // namespace quorvane
