# Writes OUTPUT, a C++ source holding the bytes of INPUT as the array SYMBOL, and HEADER, which
# declares the array and its size for the code that reads them.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_len)
math(EXPR size "${hex_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE "${HEADER}" "#pragma once\n#include <cstddef>\nnamespace quorvane::embedded {\n"
    "extern const unsigned char ${SYMBOL}[];\nextern const std::size_t ${SYMBOL}_size;\n}\n")
get_filename_component(header_name "${HEADER}" NAME)
file(WRITE "${OUTPUT}" "#include \"${header_name}\"\nnamespace quorvane::embedded {\n"
    "alignas(16) const unsigned char ${SYMBOL}[${size} + 1] = {\n${bytes}0x00};\n"
    "const std::size_t ${SYMBOL}_size = ${size};\n}\n")
