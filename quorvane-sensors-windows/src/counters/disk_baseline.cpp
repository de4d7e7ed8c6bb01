#include "disk_baseline.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <system_error>

#include "app_data_folder.hpp"
#include "regular_file.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

constexpr double plain_from = 1e-5;
constexpr double plain_below = 1e16;

// A strict reader of one JSON array of numbers.
class ArrayReader {
  public:
    explicit ArrayReader(std::string_view text) : text_(text) {}

    // Every number of the array, or nothing when the text is anything else.
    std::optional<std::vector<double>> numbers() {
        std::vector<double> out;
        skip_space();
        if (!take('[')) {
            return std::nullopt;
        }
        skip_space();
        if (!take(']')) {
            do {
                skip_space();
                const auto number = next_number();
                if (!number) {
                    return std::nullopt;
                }
                out.push_back(*number);
                skip_space();
            } while (take(','));
            if (!take(']')) {
                return std::nullopt;
            }
        }
        skip_space();
        if (at_ != text_.size()) {
            return std::nullopt;
        }
        return out;
    }

  private:
    bool take(char c) {
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }

    void skip_space() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' ||
                                      text_[at_] == '\n' || text_[at_] == '\r')) {
            ++at_;
        }
    }

    bool digit() const { return at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9'; }

    bool digits() {
        if (!digit()) {
            return false;
        }
        while (digit()) {
            ++at_;
        }
        return true;
    }

    // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)? as a double. A number beyond the range of a
    // double is still a number of the array: it reads as infinite, which the filter drops.
    std::optional<double> next_number() {
        const std::size_t start = at_;
        take('-');
        if (!take('0') && !digits()) {
            return std::nullopt;
        }
        if (take('.') && !digits()) {
            return std::nullopt;
        }
        if (take('e') || take('E')) {
            if (!take('+')) {
                take('-');
            }
            if (!digits()) {
                return std::nullopt;
            }
        }
        const char *first = text_.data() + start;
        const char *last = text_.data() + at_;
        double value = 0.0;
        const auto [end, error] = std::from_chars(first, last, value);
        if (error == std::errc::result_out_of_range) {
            return std::numeric_limits<double>::infinity();
        }
        if (error != std::errc() || end != last) {
            return std::nullopt;
        }
        return value;
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

// Writes the text beside the file and renames it over the old one, so that an interrupted
// write leaves the previous file whole.
bool replace_file(const fs::path &path, const std::string &text) {
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    fs::path temporary = path;
    temporary += ".tmp";
    bool written = false;
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.close();
        written = static_cast<bool>(out);
    }
    if (written) {
        fs::rename(temporary, path, error);
        written = !error;
    }
    if (!written) {
        fs::remove(temporary, error);
    }
    return written;
}

} // namespace

std::optional<fs::path> baseline_path() {
    const auto folder = local_app_data_folder();
    if (!folder) {
        return std::nullopt;
    }
    return *folder / "Quorvane" / "disk-baseline.json";
}

std::vector<double> parse_disk_baseline(std::string_view text) {
    auto numbers = ArrayReader(text).numbers();
    if (!numbers) {
        return {};
    }
    std::vector<double> values;
    std::ranges::copy_if(*numbers, std::back_inserter(values), learnable_transfer_time);
    if (values.size() > disk_baseline_capacity) {
        values.erase(values.begin(), values.end() - disk_baseline_capacity);
    }
    return values;
}

std::string baseline_number(double value) {
    if (value == 0.0) {
        return std::signbit(value) ? "-0.0" : "0.0";
    }
    // Shortest round-trip digits in scientific form, such as "-1.25e+16" or "4e-04".
    std::array<char, 32> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::scientific);
    const std::string_view scientific(buffer.data(),
                                      static_cast<std::size_t>(result.ptr - buffer.data()));
    const std::size_t e = scientific.find('e');
    const bool negative = scientific.front() == '-';
    std::string digits;
    for (const char c : scientific.substr(negative ? 1 : 0, e - (negative ? 1 : 0))) {
        if (c != '.') {
            digits += c;
        }
    }
    int exponent = 0;
    const std::string_view exponent_text = scientific.substr(e + 1);
    std::from_chars(exponent_text.data() + (exponent_text.front() == '+' ? 1 : 0),
                    exponent_text.data() + exponent_text.size(), exponent);

    std::string out = negative ? "-" : "";
    const double magnitude = std::fabs(value);
    if (magnitude >= plain_from && magnitude < plain_below) {
        if (exponent >= 0) {
            const auto integral = static_cast<std::size_t>(exponent) + 1;
            digits.resize(std::max(digits.size(), integral), '0');
            out += digits.substr(0, integral);
            out += '.';
            out += digits.size() > integral ? digits.substr(integral) : "0";
        } else {
            out += "0.";
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += digits;
        }
        return out;
    }
    out += digits.substr(0, 1);
    if (digits.size() > 1) {
        out += '.';
        out += digits.substr(1);
    }
    out += exponent < 0 ? "e-" : "e+";
    out += std::to_string(std::abs(exponent));
    return out;
}

std::string disk_baseline_text(const std::vector<double> &values) {
    std::string text = "[";
    bool first = true;
    for (const double value : values) {
        // The file keeps only what the reader keeps; a value JSON cannot hold is never written.
        if (!learnable_transfer_time(value)) {
            continue;
        }
        if (!first) {
            text += ',';
        }
        text += baseline_number(value);
        first = false;
    }
    text += ']';
    return text;
}

DiskBaseline load_disk_baseline(const std::optional<fs::path> &path) {
    DiskBaseline baseline;
    if (!path) {
        return baseline;
    }
    if (const auto text = read_regular_file(*path, disk_baseline_file_limit)) {
        baseline.values = parse_disk_baseline(*text);
    }
    return baseline;
}

DiskBaseline load_disk_baseline() { return load_disk_baseline(baseline_path()); }

void save_disk_baseline(DiskBaseline &baseline, const std::optional<fs::path> &path) {
    if (!baseline.dirty || !path) {
        return;
    }
    if (replace_file(*path, disk_baseline_text(baseline.values))) {
        baseline.dirty = false;
    }
}

void save_disk_baseline(DiskBaseline &baseline) { save_disk_baseline(baseline, baseline_path()); }

} // namespace quorvane
