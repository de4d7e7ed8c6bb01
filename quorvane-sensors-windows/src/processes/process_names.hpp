#pragma once
// The pure pieces of the process sampler: a process's name from its image path, and the
// executable description from its version resource.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

// The file name after the last "\" or "/", without one exact, case-sensitive ".exe" at its end;
// absent when that leaves nothing.
std::optional<std::string> process_name_from_path(std::string_view path);

// "\StringFileInfo\LLLLCCCC\FileDescription" for a language and a code page, in lower-case hex.
std::string description_sub_block(std::uint16_t language, std::uint16_t code_page);

// The FileDescription value: decoded, trailing NULs removed, then White_Space at both ends;
// absent when nothing is left.
std::optional<std::string> clean_description(std::u16string_view units);

} // namespace quorvane
