/*
 * Reads the CPU specification database from JSON through the library's event (SAX) interface
 * instead of building a document tree. CountingIterator counts every byte the parser pulls into a
 * counter shared with SpecReader, so a rule broken inside a callback can be placed by line and
 * column. SpecReader is a state machine that walks the top object, the "entries" array and each
 * entry, filling one CpuSpec at a time and stopping at the first error. parse_spec_database_text
 * first refuses NUL bytes, then runs the parse and returns the whole file or that one error.
 */
#include "spec_database.hpp"

#include <algorithm>
#include <array>
#include <bitset>
#include <charconv>
#include <iterator>
#include <limits>
#include <tuple>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "embedded/cpu_spec_database.hpp"
#include "text/format.hpp"

namespace quorvane {

namespace {

using nlohmann::json;
using text::fill;

// The enumerator order is the index into field_names and the bit in seen_, so the two lists must
// stay in step.
enum class Field : std::uint8_t {
    vendor,
    family,
    model,
    stepping,
    name,
    base_mhz,
    boost_mhz,
    tdp_watts,
    ctdp_min_watts,
    ctdp_max_watts,
    tjmax_c,
    cores,
    threads,
    source,
};

// Keys are matched exactly and case-sensitively; a key not listed here is skipped with its value,
// not rejected.
constexpr std::array<std::string_view, 14> field_names = {
    "vendor",    "family",         "model",          "stepping", "name",  "base_mhz", "boost_mhz",
    "tdp_watts", "ctdp_min_watts", "ctdp_max_watts", "tjmax_c",  "cores", "threads",  "source",
};

// Checked when an entry closes; boost_mhz, both ctdp limits, tjmax_c and source may be absent and
// then keep their CpuSpec defaults.
constexpr std::array<Field, 9> required_fields = {
    Field::vendor,   Field::family,    Field::model, Field::stepping, Field::name,
    Field::base_mhz, Field::tdp_watts, Field::cores, Field::threads,
};

// Linear search over the fourteen names; the position found is cast straight to Field, which
// relies on the matching order above.
std::optional<Field> field_named(std::string_view key) {
    for (std::size_t i = 0; i < field_names.size(); ++i) {
        if (field_names[i] == key) {
            return static_cast<Field>(i);
        }
    }
    return std::nullopt;
}

// Line and column, both counted from 1, of the byte at offset `read` of the text.
std::pair<std::size_t, std::size_t> position_in(std::string_view text, std::size_t read) {
    // A read count past the end is clamped to the text's length, so an error at the very end still
    // gets a position.
    const std::string_view before = text.substr(0, std::min(read, text.size()));
    const std::size_t last_break = before.rfind('\n');
    const std::size_t line =
        1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t column =
        1 + (last_break == std::string_view::npos ? before.size() : before.size() - last_break - 1);
    return {line, column};
}

// One scalar JSON value as the reader met it. The reader reports any number written with a
// fraction or an exponent as a float, which is how an integer field rejects 2000.0 and 2e3.
struct NullValue {};
struct FloatValue {
    double value;
};
using Scalar = std::variant<NullValue, bool, std::int64_t, std::uint64_t, FloatValue, std::string>;

// An iterator over the text that records how far the reader has read, so that rule violations
// found in the callbacks can say where reading stopped.
class CountingIterator {
  public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char *;
    using reference = const char &;

    // Copies share the one counter through read_, so the count keeps rising however the parser
    // copies the iterator.
    CountingIterator(const char *at, std::size_t *read) : at_(at), read_(read) {}
    reference operator*() const { return *at_; }
    CountingIterator &operator++() {
        ++at_;
        // Every step the parser takes adds one byte to the shared count.
        ++*read_;
        return *this;
    }
    CountingIterator operator++(int) {
        CountingIterator before = *this;
        ++*this;
        return before;
    }
    // Equality compares positions only, which is what the parser uses to find the end of input.
    friend bool operator==(const CountingIterator &a, const CountingIterator &b) {
        return a.at_ == b.at_;
    }

  private:
    const char *at_;
    std::size_t *read_;
};

// Follows the reader's events through the database's shape: the top object, the "entries"
// array, one entry object, one field value. Unknown keys are skipped with their whole value.
class SpecReader {
  public:
    // read points at the count the CountingIterators advance, and must stay valid for as long as
    // the reader reports errors.
    SpecReader(std::string_view text, const std::size_t *read) : text_(text), read_(read) {}

    // Every typed value callback funnels into scalar, so one place decides from the state whether
    // a value is allowed and where it goes.
    bool null() { return scalar(NullValue{}); }
    bool boolean(bool value) { return scalar(value); }
    bool number_integer(json::number_integer_t value) {
        return scalar(static_cast<std::int64_t>(value));
    }
    bool number_unsigned(json::number_unsigned_t value) {
        return scalar(static_cast<std::uint64_t>(value));
    }
    // The text as written is discarded; only the parsed double is kept.
    bool number_float(json::number_float_t value, const json::string_t & /*as_written*/) {
        return scalar(FloatValue{value});
    }
    bool string(json::string_t &value) { return scalar(std::move(value)); }
    // Returning false from any callback stops the parse; this one rejects any binary value
    // outright.
    bool binary(json::binary_t & /*value*/) { return fail("unexpected binary value"); }

    // Objects and arrays share one handler that takes the kind as a flag, and the ends of both
    // share close.
    bool start_object(std::size_t /*elements*/) { return open(true); }
    bool start_array(std::size_t /*elements*/) { return open(false); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    // Keys inside a value being skipped are ignored; otherwise the state tells a top-level key
    // from an entry key.
    bool key(json::string_t &name) {
        if (skipping_) {
            return true;
        }
        if (state_ == State::TopKey) {
            return top_key(name);
        }
        return entry_key(name);
    }

    // The library reports its own syntax errors here; an error a callback already recorded is
    // kept, and false ends the parse either way.
    bool parse_error(std::size_t position, const std::string & /*last_token*/,
                     const nlohmann::detail::exception &error) {
        if (!error_) {
            // position is the library's byte offset; take_reader_position then puts in the line
            // and column the library wrote into its message, when it can read them.
            fail_at(std::string(error.what()), position);
            take_reader_position();
        }
        return false;
    }

    // Both accessors hand out references, so parse_spec_database_text can move the error or the
    // file out.
    std::optional<SpecDatabaseError> &error() { return error_; }
    SpecFile &result() { return file_; }

  private:
    enum class State : std::uint8_t {
        Root,         // expecting the top object
        TopKey,       // inside the top object, expecting a key or its end
        EntriesValue, // expecting the value of "entries"
        Entry,        // inside "entries", expecting an entry object or the array's end
        EntryKey,     // inside an entry, expecting a key or its end
        FieldValue,   // expecting the value of a known entry key
        Done,
    };

    // Begins skipping one value: a scalar ends the skip at once, a container when it closes.
    void skip_value(State resume) {
        // skip_depth_ is 0 here, because every earlier skip ended by bringing it back to 0, so the
        // counting in open and close starts fresh.
        skipping_ = true;
        resume_ = resume;
    }

    // The scalar is taken by value so a string can be moved into the entry without a copy.
    bool scalar(Scalar value) {
        if (skipping_) {
            // At depth 0 the skipped value was this scalar itself, so the skip ends; at greater
            // depth it is an element of a skipped container.
            if (skip_depth_ == 0) {
                skipping_ = false;
                state_ = resume_;
            }
            return true;
        }
        switch (state_) {
        case State::Root: return fail("the database must be a JSON object");
        case State::EntriesValue: return fail("\"entries\" must be an array");
        case State::Entry: return fail("every element of \"entries\" must be an object");
        case State::FieldValue: {
            // The state returns to EntryKey before assign, so the next key is expected whether or
            // not assign succeeds; a failure ends the parse anyway.
            state_ = State::EntryKey;
            return assign(std::move(value));
        }
        case State::TopKey:
        case State::EntryKey:
        case State::Done: break;
        }
        return fail("unexpected value");
    }

    bool open(bool object) {
        if (skipping_) {
            // Each container opened inside a skip deepens it by one, and close takes one off.
            ++skip_depth_;
            return true;
        }
        switch (state_) {
        case State::Root:
            if (!object) {
                return fail("the database must be a JSON object");
            }
            state_ = State::TopKey;
            return true;
        case State::EntriesValue:
            if (object) {
                return fail("\"entries\" must be an array");
            }
            state_ = State::Entry;
            return true;
        case State::Entry:
            if (!object) {
                return fail("every element of \"entries\" must be an object");
            }
            // A fresh CpuSpec and a cleared seen_ for each entry, so an optional field absent from
            // this entry never inherits the previous entry's value.
            entry_ = CpuSpec{};
            seen_.reset();
            state_ = State::EntryKey;
            return true;
        case State::FieldValue:
            return fail(fill("{} must not be an object or an array", {field_text()}));
        case State::TopKey:
        case State::EntryKey:
        case State::Done: break;
        }
        return fail("unexpected value");
    }

    bool close() {
        if (skipping_) {
            // Skipping {"a":[1]}: the object raises the depth to 1 and the array to 2, the 1
            // leaves it unchanged, the array end drops it to 1, and the object end drops it to 0,
            // ending the skip.
            if (--skip_depth_ == 0) {
                skipping_ = false;
                state_ = resume_;
            }
            return true;
        }
        switch (state_) {
        case State::TopKey:
            if (!entries_seen_) {
                // Reached at the top object's end; an "entries" array that is present but empty
                // passes and gives an empty file.
                return fail("missing key \"entries\"");
            }
            state_ = State::Done;
            return true;
        // The end of the entries array returns to the top object, so keys after "entries" are
        // accepted and skipped.
        case State::Entry: state_ = State::TopKey; return true;
        // The end of an entry object: required keys are checked before the entry joins the file.
        case State::EntryKey: return finish_entry();
        case State::Root:
        case State::EntriesValue:
        case State::FieldValue:
        case State::Done: break;
        }
        return fail("unexpected end of a container");
    }

    bool top_key(const std::string &name) {
        // Only the exact key "entries" is read; every other top-level key is skipped together with
        // its whole value.
        if (name != "entries") {
            skip_value(State::TopKey);
            return true;
        }
        if (entries_seen_) {
            return fail("repeated key \"entries\"");
        }
        entries_seen_ = true;
        state_ = State::EntriesValue;
        return true;
    }

    // An unknown entry key is skipped even if it repeats; only known keys are tracked in seen_ and
    // rejected on a second appearance.
    bool entry_key(const std::string &name) {
        const std::optional<Field> field = field_named(name);
        if (!field) {
            skip_value(State::EntryKey);
            return true;
        }
        const auto index = static_cast<std::size_t>(*field);
        if (seen_.test(index)) {
            return fail(fill("repeated key \"{}\"", {name}));
        }
        seen_.set(index);
        // field_ remembers which field the next value fills, and assign dispatches on it.
        field_ = *field;
        state_ = State::FieldValue;
        return true;
    }

    bool finish_entry() {
        for (const Field field : required_fields) {
            // The first missing key in required_fields order is the one reported, so a missing
            // vendor is named before a missing name.
            if (!seen_.test(static_cast<std::size_t>(field))) {
                return fail(
                    fill("missing key \"{}\"", {field_names[static_cast<std::size_t>(field)]}));
            }
        }
        // Moving out is allowed because open resets entry_ before the next entry is filled.
        file_.entries.push_back(std::move(entry_));
        state_ = State::Entry;
        return true;
    }

    std::string field_text() const {
        return fill("\"{}\"", {field_names[static_cast<std::size_t>(field_)]});
    }

    // A JSON integer within 0..max, written without a fraction or an exponent.
    std::optional<std::uint64_t> integer(const Scalar &value, std::uint64_t max) {
        // A non-negative JSON integer arrives as uint64; one above max, a negative value, a float
        // or a non-number falls through to the failure, so cores 300 fails against the 255 limit.
        if (const auto *u = std::get_if<std::uint64_t>(&value); u && *u <= max) {
            return *u;
        }
        // The reader gives "-0" as a signed zero; any other signed value is negative.
        if (const auto *i = std::get_if<std::int64_t>(&value); i && *i == 0) {
            return 0;
        }
        // fail records the message and position; the empty result tells the caller to return
        // false.
        fail(fill("{} must be an integer from 0 to {}", {field_text(), std::to_string(max)}));
        return std::nullopt;
    }

    bool u32(const Scalar &value, std::uint32_t &out) {
        const auto read = integer(value, std::numeric_limits<std::uint32_t>::max());
        if (read) {
            // The narrowing cast loses nothing because integer has already held the value to max.
            out = static_cast<std::uint32_t>(*read);
        }
        return read.has_value();
    }

    bool u8(const Scalar &value, std::uint8_t &out) {
        const auto read = integer(value, std::numeric_limits<std::uint8_t>::max());
        if (read) {
            out = static_cast<std::uint8_t>(*read);
        }
        return read.has_value();
    }

    bool optional_u32(const Scalar &value, std::optional<std::uint32_t> &out) {
        // null leaves the field absent, the same as omitting the key, since open reset the entry.
        if (std::holds_alternative<NullValue>(value)) {
            return true;
        }
        std::uint32_t read = 0;
        if (!u32(value, read)) {
            return false;
        }
        out = read;
        return true;
    }

    bool text(Scalar &value, std::string &out) {
        // Only a string passes: a number given for name is rejected, not converted to text.
        auto *s = std::get_if<std::string>(&value);
        if (s == nullptr) {
            return fail(fill("{} must be a string", {field_text()}));
        }
        out = std::move(*s);
        return true;
    }

    bool vendor(const Scalar &value) {
        const auto *s = std::get_if<std::string>(&value);
        if (s == nullptr) {
            return fail("\"vendor\" must be a string");
        }
        // Vendor text is matched exactly and case-sensitively against three spellings, so "intel"
        // or "AMD" is an unknown vendor.
        if (*s == "Intel") {
            entry_.vendor = CpuVendor::Intel;
        } else if (*s == "Amd") {
            entry_.vendor = CpuVendor::Amd;
        } else if (*s == "Other") {
            entry_.vendor = CpuVendor::Other;
        } else {
            return fail(fill("unknown vendor \"{}\"", {*s}));
        }
        return true;
    }

    bool tjmax(const Scalar &value) {
        // null leaves tjmax_c absent; integers of either sign are accepted and turned into double,
        // like floats.
        if (std::holds_alternative<NullValue>(value)) {
            return true;
        }
        double read = 0.0;
        if (const auto *f = std::get_if<FloatValue>(&value)) {
            read = f->value;
        } else if (const auto *u = std::get_if<std::uint64_t>(&value)) {
            read = static_cast<double>(*u);
        } else if (const auto *i = std::get_if<std::int64_t>(&value)) {
            read = static_cast<double>(*i);
        } else {
            return fail("\"tjmax_c\" must be a number");
        }
        // Out of single-precision range the conversion itself is undefined: go to infinity.
        constexpr double largest = std::numeric_limits<float>::max();
        constexpr float inf = std::numeric_limits<float>::infinity();
        // Example: 1e39 exceeds the largest float and stores infinity, -1e39 stores minus
        // infinity, and 105 stores 105.0F.
        entry_.tjmax_c = read > largest ? inf : read < -largest ? -inf : static_cast<float>(read);
        return true;
    }

    bool assign(Scalar value) {
        // Each field reads its value by the rule for its type; on failure the message naming the
        // field is already recorded.
        switch (field_) {
        case Field::vendor: return vendor(value);
        case Field::family: return u32(value, entry_.family);
        case Field::model: return u32(value, entry_.model);
        case Field::stepping: return u32(value, entry_.stepping);
        case Field::name: return text(value, entry_.name);
        case Field::base_mhz: return u32(value, entry_.base_mhz);
        case Field::boost_mhz: return optional_u32(value, entry_.boost_mhz);
        case Field::tdp_watts: return u32(value, entry_.tdp_watts);
        case Field::ctdp_min_watts: return optional_u32(value, entry_.ctdp_min_watts);
        case Field::ctdp_max_watts: return optional_u32(value, entry_.ctdp_max_watts);
        case Field::tjmax_c: return tjmax(value);
        case Field::cores: return u8(value, entry_.cores);
        case Field::threads: return u8(value, entry_.threads);
        case Field::source: return text(value, entry_.source);
        }
        // Reached only with a field_ value outside the enumerators, since each of them returns
        // above.
        return fail("unknown field");
    }

    bool fail(std::string message) {
        // The position is the count of bytes the parser has pulled so far.
        fail_at(std::move(message), *read_);
        return false;
    }

    void fail_at(std::string message, std::size_t read) {
        // Only the first error is kept, so the message reported is the rule broken first, not a
        // later consequence of it.
        if (error_) {
            return;
        }
        SpecDatabaseError error;
        error.message = std::move(message);
        std::tie(error.line, error.column) = position_in(text_, read);
        error_ = std::move(error);
    }

    // The reader words a syntax error as "[json.exception...] parse error at line L, column C:
    // what": keep its own line and column, and its words without the prefix and the position.
    void take_reader_position() {
        std::string_view what = error_->message;
        if (const std::size_t bracket = what.find("] "); bracket != std::string_view::npos) {
            what.remove_prefix(bracket + 2);
        }
        constexpr std::string_view lead = "parse error at line ";
        std::size_t line = 0;
        std::size_t column = 0;
        // A message of any other shape keeps its words without the bracketed prefix, and the
        // position from the byte offset stays.
        if (!what.starts_with(lead)) {
            error_->message = std::string(what);
            return;
        }
        const char *p = what.data() + lead.size();
        const char *end = what.data() + what.size();
        auto [after_line, line_error] = std::from_chars(p, end, line);
        constexpr std::string_view middle = ", column ";
        if (line_error != std::errc{} || !std::string_view(after_line, end).starts_with(middle)) {
            error_->message = std::string(what);
            return;
        }
        auto [after_column, column_error] =
            std::from_chars(after_line + middle.size(), end, column);
        if (column_error != std::errc{}) {
            error_->message = std::string(what);
            return;
        }
        // after_column points at the text after the column number, starting with its colon, so the
        // result reads "parse error: ...".
        error_->message = fill("parse error{}", {std::string_view(after_column, end)});
        error_->line = line;
        error_->column = column;
    }

    std::string_view text_;
    const std::size_t *read_;
    // state_ names the event expected next, resume_ is where a skip returns to, and skipping_ with
    // skip_depth_ tracks containers nested inside a skipped value.
    State state_ = State::Root;
    State resume_ = State::Root;
    bool skipping_ = false;
    std::size_t skip_depth_ = 0;
    bool entries_seen_ = false;
    Field field_ = Field::vendor;
    CpuSpec entry_;
    // One bit per Field, cleared for each entry, catches repeated known keys and missing required
    // ones.
    std::bitset<field_names.size()> seen_;
    SpecFile file_;
    std::optional<SpecDatabaseError> error_;
};

} // namespace

std::string SpecDatabaseError::text() const {
    return text::fill("{} at line {}, column {}",
                      {message, std::to_string(line), std::to_string(column)});
}

std::string_view builtin_spec_database_text() {
    // The embedded bytes are viewed as characters in place, with their size given, so no copy and
    // no terminating NUL are needed.
    return {reinterpret_cast<const char *>(embedded::cpu_spec_database),
            embedded::cpu_spec_database_size};
}

std::expected<SpecFile, SpecDatabaseError> parse_spec_database() {
    // Each call reparses the embedded text; nothing is kept between calls.
    return parse_spec_database_text(builtin_spec_database_text());
}

std::expected<SpecFile, SpecDatabaseError> parse_spec_database_text(std::string_view text) {
    // The JSON reader takes a NUL for the end of its input and would leave what follows unread.
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
        const auto [line, column] = position_in(text, nul);
        return std::unexpected(SpecDatabaseError{SpecDatabaseError::Kind::Parse,
                                                 "a NUL byte is not allowed", line, column});
    }
    // read starts at 0 and is advanced by both iterators; the reader consults it to place errors.
    std::size_t read = 0;
    SpecReader reader(text, &read);
    const CountingIterator first(text.data(), &read);
    const CountingIterator last(text.data() + text.size(), &read);
    // The final true asks for strict parsing, so content after the top value is a parse error
    // instead of being ignored.
    const bool parsed = json::sax_parse(first, last, &reader, json::input_format_t::json, true);
    if (!parsed || reader.error()) {
        if (!reader.error()) {
            return std::unexpected(
                SpecDatabaseError{SpecDatabaseError::Kind::Parse, "the reader stopped", 1, 1});
        }
        return std::unexpected(std::move(*reader.error()));
    }
    // Reached only with no error recorded, so the file holds every entry read; a failed parse
    // returns none of them.
    return std::move(reader.result());
}

} // namespace quorvane
