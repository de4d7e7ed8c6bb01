/*
 * Keeps the learned disk transfer times between runs as a JSON array of numbers in the local data
 * folder. Loading reads a size-limited regular file and parses it strictly with ArrayReader. It
 * keeps only values that learnable_transfer_time accepts, then trims to the last
 * disk_baseline_capacity of them, and any malformed text gives an empty baseline. Saving writes
 * only a dirty baseline, creates the folder first, and clears dirty only when the file was
 * replaced.
 */
#include "disk_baseline.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <system_error>

#include "app_data_folder.hpp"
#include "regular_file.hpp"
#include "text/shortest_number.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

// A strict reader of one JSON array of numbers.
class ArrayReader {
  public:
    // The reader holds a view, so the text must outlive it; at_ is the read position and only
    // moves forward.
    explicit ArrayReader(std::string_view text) : text_(text) {}

    // Every number of the array, or nothing when the text is anything else.
    std::optional<std::vector<double>> numbers() {
        std::vector<double> out;
        skip_space();
        if (!take('[')) {
            return std::nullopt;
        }
        skip_space();
        // An empty array, "[]" or "[ ]", skips the loop and gives an empty vector.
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
        // Anything but blanks after the closing bracket rejects the whole text, so [1]x gives
        // nothing.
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

    // Only JSON's four blanks are skipped; any other character, such as a form feed, ends the
    // skip.
    void skip_space() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' ||
                                      text_[at_] == '\n' || text_[at_] == '\r')) {
            ++at_;
        }
    }

    bool digit() const { return at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9'; }

    // Needs at least one digit and then takes every digit that follows.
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
        // A leading zero is taken alone: in [012] the number ends after 0, and the 1 then fails
        // the array's comma-or-bracket check.
        if (!take('0') && !digits()) {
            return std::nullopt;
        }
        // A point must be followed by digits, so 1. is rejected.
        if (take('.') && !digits()) {
            return std::nullopt;
        }
        if (take('e') || take('E')) {
            // At most one sign may follow the exponent mark.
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
        // from_chars sees only the span the grammar accepted, so it must use all of it or the
        // number is rejected.
        const auto [end, error] = std::from_chars(first, last, value);
        // An out-of-range result reads as positive infinity whatever its sign, so the array stays
        // readable and the filter decides.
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

} // namespace

// Without the data folder there is no path: loading then gives an empty baseline and saving does
// nothing.
std::optional<fs::path> baseline_path() {
    const auto folder = local_app_data_folder();
    if (!folder) {
        return std::nullopt;
    }
    return *folder / "Quorvane" / "disk-baseline.json";
}

// Malformed text gives no values at all, not even the numbers read before the fault.
std::vector<double> parse_disk_baseline(std::string_view text) {
    auto numbers = ArrayReader(text).numbers();
    if (!numbers) {
        return {};
    }
    std::vector<double> values;
    // Filtering comes before trimming, so the cap counts kept values only.
    std::ranges::copy_if(*numbers, std::back_inserter(values), learnable_transfer_time);
    // The newest values are at the end, so the oldest go first: with 600 kept and a capacity of
    // 512, the first 88 are erased.
    if (values.size() > disk_baseline_capacity) {
        values.erase(values.begin(), values.end() - disk_baseline_capacity);
    }
    return values;
}

std::string baseline_number(double value) {
    std::string out;
    // ExponentSign::always writes the exponent's sign even when it is positive, as in 1.25e+16.
    text::append_shortest_number(out, value, text::ExponentSign::always);
    return out;
}

// An empty vector, or one whose values are all filtered out, gives [].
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
    // A file that cannot be read, or is over the limit, leaves values empty.
    if (const auto text = read_regular_file(*path, disk_baseline_file_limit)) {
        baseline.values = parse_disk_baseline(*text);
    }
    return baseline;
}

DiskBaseline load_disk_baseline() { return load_disk_baseline(baseline_path()); }

void save_disk_baseline(DiskBaseline &baseline, const std::optional<fs::path> &path) {
    // A clean baseline is not rewritten.
    if (!baseline.dirty || !path) {
        return;
    }
    std::error_code ignored;
    // A failure to create the folder is ignored here; whether dirty clears rests on the write that
    // follows.
    fs::create_directories(path->parent_path(), ignored);
    if (replace_regular_file(*path, disk_baseline_text(baseline.values))) {
        baseline.dirty = false;
    }
}

void save_disk_baseline(DiskBaseline &baseline) { save_disk_baseline(baseline, baseline_path()); }

} // namespace quorvane
