// A stand-in for the system's pdh.dll, built as pdh.dll beside the test executable so that the
// loader takes it before the system's (Wine's own PDH knows none of the counters we read). It
// knows exactly the eight English counter paths the application adds and serves their values
// from the script file that QUORVANE_PDH_SCRIPT names, read at every PdhOpenQueryW:
//
//   open fails               PdhOpenQueryW answers PDH_INVALID_ARGUMENT
//   refuse PATH              adding PATH answers PDH_CSTATUS_NO_COUNTER
//   collection               the next collection; values given before carry over
//   collection fails         the next collection answers PDH_NO_DATA and changes nothing
//   value PATH NUMBER        the counter's value from this collection on
//   no-data PATH             the counter has no data from this collection on, until a value
//
// Collections are used in order, one per PdhCollectQueryData; after the last, it repeats. A
// counter without data answers PDH_CSTATUS_INVALID_DATA. As Windows does, the two percentage
// counters read at most 100 unless asked with PDH_FMT_NOCAP100. Every call is appended, with its
// arguments and its status, as a line to the file that QUORVANE_PDH_LOG names.

#include <windows.h>

#include <pdh.h>
#include <pdhmsg.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "pdh_paths.hpp"
#include "text/fields.hpp"

namespace {

constexpr const auto &known_paths = quorvane::testing::pdh_paths;

constexpr std::array<std::string_view, 2> capped_paths = {
    "\\Processor Information(_Total)\\% Processor Performance",
    "\\Processor Information(_Total)\\% Processor Time",
};

constexpr std::array<std::string_view, 4> known_objects = {"Processor Information", "System",
                                                           "Memory", "PhysicalDisk"};

constexpr DWORD value_kinds = PDH_FMT_LONG | PDH_FMT_DOUBLE | PDH_FMT_LARGE;

struct Change {
    std::string path;
    std::optional<double> value; // nothing: no data from here on
};

struct Collection {
    bool fails = false;
    std::vector<Change> changes;
};

struct Script {
    bool open_fails = false;
    std::set<std::string> refused;
    std::vector<Collection> collections;
};

struct Counter {
    std::string path;
    std::optional<double> value;
};

struct Query {
    Script script;
    std::size_t collections_made = 0;
    std::vector<std::unique_ptr<Counter>> counters;
};

std::mutex lock;
std::set<Query *> open_queries;

std::optional<std::wstring> environment(const wchar_t *name) {
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) {
        return std::nullopt;
    }
    std::wstring value(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(name, value.data(), size);
    value.resize(length < size ? length : 0);
    return value;
}

std::string hex(DWORD value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(value));
    return text;
}

void log_call(const std::string &call, PDH_STATUS status) {
    const auto path = environment(L"QUORVANE_PDH_LOG");
    if (!path) {
        return;
    }
    std::ofstream out(std::filesystem::path(*path), std::ios::app | std::ios::binary);
    out << call << " -> " << hex(static_cast<DWORD>(status)) << "\n";
}

// Paths are ASCII; anything else cannot be one of the eight and is kept as '?'.
std::string narrow(const wchar_t *text) {
    std::string out;
    for (; *text != L'\0'; ++text) {
        out += *text < 0x80 ? static_cast<char>(*text) : '?';
    }
    return out;
}

std::string_view trimmed(std::string_view text) {
    using namespace quorvane::text;
    return trim_end(trim_start(text, " \t"), " \t\r");
}

bool starts_with_word(std::string_view line, std::string_view word, std::string_view &rest) {
    if (line.substr(0, word.size()) != word ||
        (line.size() > word.size() && line[word.size()] != ' ')) {
        return false;
    }
    rest = trimmed(line.substr(word.size()));
    return true;
}

// One line into the script; false for a line the grammar does not know.
bool read_line(std::string_view line, Script &script) {
    std::string_view rest;
    if (line.empty() || line.front() == '#') {
        return true;
    }
    if (line == "open fails") {
        script.open_fails = true;
        return true;
    }
    if (starts_with_word(line, "collection", rest)) {
        if (!rest.empty() && rest != "fails") {
            return false;
        }
        script.collections.push_back(Collection{rest == "fails", {}});
        return true;
    }
    if (starts_with_word(line, "refuse", rest) && !rest.empty()) {
        script.refused.emplace(rest);
        return true;
    }
    if (script.collections.empty()) {
        return false; // values belong to a collection
    }
    if (starts_with_word(line, "no-data", rest) && !rest.empty()) {
        script.collections.back().changes.push_back(Change{std::string(rest), std::nullopt});
        return true;
    }
    if (starts_with_word(line, "value", rest)) {
        const auto blank = rest.find_last_of(' ');
        if (blank == std::string_view::npos) {
            return false;
        }
        const std::string_view number = rest.substr(blank + 1);
        double value = 0.0;
        const auto parsed = std::from_chars(number.data(), number.data() + number.size(), value);
        if (parsed.ec != std::errc() || parsed.ptr != number.data() + number.size()) {
            return false;
        }
        script.collections.back().changes.push_back(
            Change{std::string(trimmed(rest.substr(0, blank))), value});
        return true;
    }
    return false;
}

// No variable: an empty script. A file that cannot be read or holds an unknown line: nothing.
std::optional<Script> read_script() {
    Script script;
    const auto path = environment(L"QUORVANE_PDH_SCRIPT");
    if (!path) {
        return script;
    }
    std::ifstream in(std::filesystem::path(*path), std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    for (std::string line; std::getline(in, line);) {
        if (!read_line(trimmed(line), script)) {
            return std::nullopt;
        }
    }
    return script;
}

// The object's name of "\Object(Instance)\Counter", or nothing for a path of another shape.
std::optional<std::string_view> object_of(std::string_view path) {
    if (path.size() < 2 || path.front() != '\\') {
        return std::nullopt;
    }
    const auto end = path.find_first_of("(\\", 1);
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    return path.substr(1, end - 1);
}

PDH_STATUS add_status(const Query &query, std::string_view path) {
    const auto object = object_of(path);
    if (!object) {
        return PDH_CSTATUS_BAD_COUNTERNAME;
    }
    if (std::ranges::find(known_objects, *object) == known_objects.end()) {
        return PDH_CSTATUS_NO_OBJECT;
    }
    if (std::ranges::find(known_paths, path) == known_paths.end() ||
        query.script.refused.contains(std::string(path))) {
        return PDH_CSTATUS_NO_COUNTER;
    }
    return ERROR_SUCCESS;
}

Counter *find_counter(PDH_HCOUNTER handle) {
    for (Query *query : open_queries) {
        for (const auto &counter : query->counters) {
            if (counter.get() == handle) {
                return counter.get();
            }
        }
    }
    return nullptr;
}

void apply(Query &query, const Collection &collection) {
    for (const Change &change : collection.changes) {
        for (const auto &counter : query.counters) {
            if (counter->path == change.path) {
                counter->value = change.value;
            }
        }
    }
}

PDH_STATUS collect(Query &query) {
    if (query.counters.empty()) {
        return PDH_NO_DATA;
    }
    const auto &collections = query.script.collections;
    if (collections.empty()) {
        return ERROR_SUCCESS;
    }
    const Collection &next = collections[std::min(query.collections_made, collections.size() - 1)];
    ++query.collections_made;
    if (next.fails) {
        return PDH_NO_DATA;
    }
    apply(query, next);
    return ERROR_SUCCESS;
}

PDH_STATUS format(const Counter &counter, DWORD flags, PDH_FMT_COUNTERVALUE &out) {
    const DWORD kind = flags & value_kinds;
    if (kind != PDH_FMT_LONG && kind != PDH_FMT_DOUBLE && kind != PDH_FMT_LARGE) {
        return PDH_INVALID_ARGUMENT;
    }
    if (!counter.value) {
        out.CStatus = PDH_CSTATUS_INVALID_DATA;
        return PDH_CSTATUS_INVALID_DATA;
    }
    double value = *counter.value;
    if ((flags & PDH_FMT_NOCAP100) == 0 &&
        std::ranges::find(capped_paths, counter.path) != capped_paths.end()) {
        value = std::min(value, 100.0);
    }
    if ((flags & PDH_FMT_1000) != 0) {
        value *= 1000.0;
    }
    out.CStatus = PDH_CSTATUS_VALID_DATA;
    if (kind == PDH_FMT_DOUBLE) {
        out.doubleValue = value;
    } else if (kind == PDH_FMT_LONG) {
        out.longValue = static_cast<LONG>(value);
    } else {
        out.largeValue = static_cast<LONGLONG>(value);
    }
    return ERROR_SUCCESS;
}

} // namespace

extern "C" {

PDH_STATUS WINAPI PdhOpenQueryW(LPCWSTR source, DWORD_PTR, PDH_HQUERY *query) {
    const std::scoped_lock guard(lock);
    PDH_STATUS status = ERROR_SUCCESS;
    std::optional<Script> script = read_script();
    if (query == nullptr || !script || script->open_fails) {
        status = PDH_INVALID_ARGUMENT;
    } else if (source != nullptr) {
        status = PDH_INVALID_DATASOURCE; // only live data is served
    } else {
        auto opened = std::make_unique<Query>();
        opened->script = std::move(*script);
        *query = opened.get();
        open_queries.insert(opened.release());
    }
    log_call("PdhOpenQueryW", status);
    return status;
}

PDH_STATUS WINAPI PdhAddEnglishCounterW(PDH_HQUERY query, LPCWSTR path, DWORD_PTR,
                                        PDH_HCOUNTER *counter) {
    const std::scoped_lock guard(lock);
    const std::string text = path != nullptr ? narrow(path) : std::string();
    auto *open = static_cast<Query *>(query);
    PDH_STATUS status = ERROR_SUCCESS;
    if (!open_queries.contains(open)) {
        status = PDH_INVALID_HANDLE;
    } else if (path == nullptr || counter == nullptr) {
        status = PDH_INVALID_ARGUMENT;
    } else {
        status = add_status(*open, text);
    }
    if (status == ERROR_SUCCESS) {
        open->counters.push_back(std::make_unique<Counter>(Counter{text, std::nullopt}));
        *counter = open->counters.back().get();
    }
    log_call("PdhAddEnglishCounterW " + text, status);
    return status;
}

PDH_STATUS WINAPI PdhCollectQueryData(PDH_HQUERY query) {
    const std::scoped_lock guard(lock);
    auto *open = static_cast<Query *>(query);
    const PDH_STATUS status = open_queries.contains(open) ? collect(*open) : PDH_INVALID_HANDLE;
    log_call("PdhCollectQueryData", status);
    return status;
}

PDH_STATUS WINAPI PdhGetFormattedCounterValue(PDH_HCOUNTER handle, DWORD flags, LPDWORD type,
                                              PPDH_FMT_COUNTERVALUE value) {
    const std::scoped_lock guard(lock);
    const Counter *counter = find_counter(handle);
    PDH_STATUS status = ERROR_SUCCESS;
    if (counter == nullptr) {
        status = PDH_INVALID_HANDLE;
    } else if (value == nullptr) {
        status = PDH_INVALID_ARGUMENT;
    } else {
        if (type != nullptr) {
            *type = 0; // the stand-in carries no counter types
        }
        status = format(*counter, flags, *value);
    }
    log_call("PdhGetFormattedCounterValue " + (counter != nullptr ? counter->path : "?") + " " +
                 hex(flags),
             status);
    return status;
}

PDH_STATUS WINAPI PdhCloseQuery(PDH_HQUERY query) {
    const std::scoped_lock guard(lock);
    auto *open = static_cast<Query *>(query);
    PDH_STATUS status = PDH_INVALID_HANDLE;
    if (open_queries.erase(open) != 0) {
        delete open;
        status = ERROR_SUCCESS;
    }
    log_call("PdhCloseQuery", status);
    return status;
}

} // extern "C"
