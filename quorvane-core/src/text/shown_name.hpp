#pragma once
// Names from outside shown as they are spelt: without the characters that reorder the text
// around them or that are no part of any spelling.

#include <string>
#include <string_view>

namespace quorvane::text {

// The name without the bidirectional formatting characters (the embeddings and overrides U+202A
// to U+202E, the isolates U+2066 to U+2069, and the marks U+200E, U+200F and U+061C) and without
// the C0 and C1 control characters U+0000 to U+001F and U+007F to U+009F. A name holding U+202E
// would otherwise show its end reversed and pass for another name; a TAB, a line break or an
// escape would break or restyle the line that shows it.
std::string shown_name(std::string_view utf8);

} // namespace quorvane::text
