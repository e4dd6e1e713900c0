# Turns one data file into a C++ source that defines its bytes as an array.
# Run as: cmake -DINPUT=<file> -DOUTPUT=<source> -DSYMBOL=<name> -P embed.cmake
# The array and its size are declared in src/embedded_data.h.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n    " bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${INPUT} by embed.cmake; do not edit.\n"
"#include \"embedded_data.h\"\n\n"
"namespace quorven::core::embedded {\n\n"
"std::uint8_t const ${SYMBOL}[] = {\n    ${bytes}\n};\n"
"std::size_t const ${SYMBOL}_size = ${size};\n\n"
"} // namespace quorven::core::embedded\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
