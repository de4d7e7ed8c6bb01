/*
 * Holds the helpers every object of the fake leans on: UTF-16 and UTF-8 conversion, CoTaskMemAlloc
 * copies for the SDK's string out-parameters, the fault list, the record and the page script. Each
 * function that reads an environment variable asks for it again on every call and caches nothing.
 * PageScript alone keeps state: the byte offset up to which the script file has been consumed.
 */
#include "fake_page.hpp"

#include <windows.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <optional>

namespace quorvane::fake_webview2 {
namespace {

// The first call, with no buffer, returns the size including the null; the second returns the
// length without it. A 5-character value gives 6 and then 5, so the resize drops the null.
std::optional<std::wstring> environment(const wchar_t *name) {
    const DWORD needed = GetEnvironmentVariableW(name, nullptr, 0);
    if (needed == 0) {
        return std::nullopt;
    }
    std::wstring value(needed, L'\0');
    value.resize(GetEnvironmentVariableW(name, value.data(), needed));
    return value;
}

} // namespace

// Sizes first, then converts into a string of exactly that length. Empty text returns before any
// conversion call.
std::string utf8(std::wstring_view text) {
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    const int needed =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(needed), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), needed, nullptr, nullptr);
    return out;
}

std::wstring wide(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    const int needed = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(needed), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), needed);
    return out;
}

// When the allocation fails the null goes back, which out_text turns into E_OUTOFMEMORY.
wchar_t *task_copy(std::wstring_view text) {
    auto *copy = static_cast<wchar_t *>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (copy != nullptr) {
        text.copy(copy, text.size());
        copy[text.size()] = L'\0';
    }
    return copy;
}

namespace {

// Splits at each comma without trimming: "a, b" gives a and " b", which matches no fault. A
// trailing comma adds no empty name.
std::vector<std::string> fault_names() {
    std::vector<std::string> names;
    const auto faults = environment(L"QUORVANE_FAKE_WEBVIEW2_FAULTS");
    if (!faults) {
        return names;
    }
    const std::string list = utf8(*faults);
    std::string_view rest = list;
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        names.emplace_back(rest.substr(0, comma));
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    }
    return names;
}

} // namespace

bool fault(std::string_view name) {
    const std::vector<std::string> names = fault_names();
    return std::ranges::find(names, name) != names.end();
}

// "refuses-restarts-2" passes the size and dash checks and parses to 2. "refuses-restarts-2x"
// fails the end check and the search goes on.
std::optional<int> fault_count(std::string_view prefix) {
    for (const std::string &name : fault_names()) {
        if (name.size() > prefix.size() + 1 && name.starts_with(prefix) &&
            name[prefix.size()] == '-') {
            int count = 0;
            const char *digits = name.data() + prefix.size() + 1;
            const auto [end, error] = std::from_chars(digits, name.data() + name.size(), count);
            if (error == std::errc{} && end == name.data() + name.size()) {
                return count;
            }
        }
    }
    return std::nullopt;
}

// Indent -1 writes one line. The replace handler turns bytes that are not UTF-8 into U+FFFD
// instead of throwing.
void record(const nlohmann::json &event) {
    const auto path = environment(L"QUORVANE_FAKE_WEBVIEW2_RECORD");
    if (!path) {
        return;
    }
    // Opened for each event, so that the test reads every line as soon as it is written.
    std::ofstream out(std::filesystem::path(*path), std::ios::app | std::ios::binary);
    out << event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
}

// A line that getline ends at end of file has no newline yet, so it is not counted and is read
// again next call. offset_ counts raw bytes, carriage return included. Blank lines advance it but
// yield nothing.
std::vector<ScriptLine> PageScript::take_new_lines() {
    std::vector<ScriptLine> lines;
    const auto path = environment(L"QUORVANE_FAKE_WEBVIEW2_PAGE");
    if (!path) {
        return lines;
    }
    std::ifstream in(std::filesystem::path(*path), std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset_));
    std::string line;
    while (std::getline(in, line)) {
        if (in.eof()) {
            break; // not yet ended by the test
        }
        offset_ += line.size() + 1;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const std::size_t space = line.find(' ');
        ScriptLine parsed{line.substr(0, space), ""};
        if (space != std::string::npos) {
            parsed.argument = line.substr(space + 1);
        }
        if (!parsed.verb.empty()) {
            lines.push_back(std::move(parsed));
        }
    }
    return lines;
}

} // namespace quorvane::fake_webview2
