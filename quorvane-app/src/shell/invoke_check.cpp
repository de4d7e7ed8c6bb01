#include "shell.hpp"

#include <algorithm>

namespace quorvane::shell {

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
