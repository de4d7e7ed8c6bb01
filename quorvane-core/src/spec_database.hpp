#pragma once
// The CPU specification database built into the program: published limits and guarantees of a
// few processor models, never an expected or normal temperature.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis_records.hpp"

namespace quorvane {

struct CpuSpec {
    CpuVendor vendor = CpuVendor::Other;
    std::uint32_t family = 0;
    std::uint32_t model = 0;
    std::uint32_t stepping = 0;
    std::string name;
    std::uint32_t base_mhz = 0;
    std::optional<std::uint32_t> boost_mhz;
    std::uint32_t tdp_watts = 0;
    std::optional<std::uint32_t> ctdp_min_watts;
    std::optional<std::uint32_t> ctdp_max_watts;
    std::optional<float> tjmax_c;
    std::uint8_t cores = 0;
    std::uint8_t threads = 0;
    std::string source;

    friend bool operator==(const CpuSpec &, const CpuSpec &) = default;
};

// The entries in the order of the text: a lookup that matches several takes the first's name.
struct SpecFile {
    std::vector<CpuSpec> entries;
};

struct SpecDatabaseError {
    enum class Kind : std::uint8_t { Parse };
    Kind kind = Kind::Parse;
    // What the reader found wrong, naming the key or vendor text concerned.
    std::string message;
    // Where reading stopped, both counted from 1.
    std::size_t line = 1;
    std::size_t column = 1;

    // The message with its position, "... at line L, column C".
    std::string text() const;
};

// The built-in text, exactly as it is embedded.
std::string_view builtin_spec_database_text();

// Parses the built-in text anew; with the built-in text this always succeeds.
std::expected<SpecFile, SpecDatabaseError> parse_spec_database();

// The same reader over any text: a database or an error, never a partial database.
std::expected<SpecFile, SpecDatabaseError> parse_spec_database_text(std::string_view text);

} // namespace quorvane
