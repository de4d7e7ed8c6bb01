#pragma once
// Names from outside shown as they are spelt: without the characters that reorder the text
// around them.

#include <string>
#include <string_view>

namespace quorvane::text {

// The text without the bidirectional formatting characters: the embeddings and overrides
// U+202A to U+202E, the isolates U+2066 to U+2069, and the marks U+200E, U+200F and U+061C.
// A name holding U+202E would otherwise show its end reversed and pass for another name.
std::string without_bidi_controls(std::string_view utf8);

} // namespace quorvane::text
