/*
 * Checks a page call's text before parsing it, and a parsed call against the command table.
 * parse_page_call rejects, in turn, text over the byte bound, nesting past the depth bound
 * (counted by nesting_depth without building anything) and any NUL byte, then parses without
 * exceptions. check_invoke finds the command by name and requires each of its text_args to be a
 * string key of an object args. Errors come back as message text.
 */
#include "shell.hpp"

#include <algorithm>

namespace quorvane::shell {
namespace {

// How deeply arrays and objects nest in JSON text, strings skipped; it stops counting once
// past `limit`. Nothing is built, so no depth costs stack.
std::size_t nesting_depth(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool in_string = false;
    bool escaped = false;
    // Brackets inside strings don't count, and a backslash makes the next character plain so that
    // an escaped quote does not end the string: ["]"] has depth 1.
    for (const char c : text) {
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
            if (deepest > limit) {
                break;
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

} // namespace

std::expected<nlohmann::json, Error> parse_page_call(std::string_view text) {
    if (text.size() > page_call_max_bytes) {
        return std::unexpected("page call larger than " + std::to_string(page_call_max_bytes) +
                               " bytes");
    }
    // nesting_depth returns more than the limit only when the text is too deep, and it stops
    // there, so a long run of '[' is rejected after limit + 1 characters.
    if (nesting_depth(text, page_call_max_depth) > page_call_max_depth) {
        return std::unexpected("page call nested deeper than " +
                               std::to_string(page_call_max_depth) + " levels");
    }
    // The parser takes a NUL byte for the end of the text, and would accept whatever follows it;
    // JSON has no raw NUL anywhere.
    if (text.find('\0') != std::string_view::npos) {
        return std::unexpected("malformed page call");
    }
    nlohmann::json call = nlohmann::json::parse(text, nullptr, false);
    if (call.is_discarded()) {
        return std::unexpected("malformed page call");
    }
    return call;
}

std::expected<void, Error> check_invoke(std::span<const CommandSpec> commands,
                                        std::string_view command, const nlohmann::json &args) {
    const auto spec = std::ranges::find(commands, command, &CommandSpec::name);
    if (spec == commands.end()) {
        return std::unexpected("command " + std::string(command) + " not found");
    }
    for (const std::string &name : spec->text_args) {
        const bool present = args.is_object() && args.contains(name);
        if (!present) {
            return std::unexpected("invalid args `" + name + "` for command `" + spec->name +
                                   "`: command " + spec->name + " missing required key " + name);
        }
        if (!args.at(name).is_string()) {
            return std::unexpected("invalid args `" + name + "` for command `" + spec->name +
                                   "`: invalid type: expected a string");
        }
    }
    return {};
}

} // namespace quorvane::shell
