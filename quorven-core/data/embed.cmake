# Turns one data file into a C++ source that defines its bytes as an array.
# Run as: cmake -DINPUT=<file> -DOUTPUT=<source> -DSYMBOL=<name> -P embed.cmake
# The array and its size are declared in src/embedded_data.h; another
# library passes -DHEADER=<its header> and -DNAMESPACE=<its namespace>.
if(NOT DEFINED HEADER)
  set(HEADER "embedded_data.h")
endif()
if(NOT DEFINED NAMESPACE)
  set(NAMESPACE "quorven::core::embedded")
endif()
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n    " bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${INPUT} by embed.cmake; do not edit.\n"
"#include \"${HEADER}\"\n\n"
"namespace ${NAMESPACE} {\n\n"
"std::uint8_t const ${SYMBOL}[] = {\n    ${bytes}\n};\n"
"std::size_t const ${SYMBOL}_size = ${size};\n\n"
"} // namespace ${NAMESPACE}\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
