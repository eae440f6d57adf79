# Writes a C++ source holding the built-in character names list (data/builtin_names.tsv) byte for byte.
#   cmake -DIN=<file.tsv> -DOUT=<file.cpp> -P embed_names.cmake
file(READ "${IN}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
set(body "// Generated from speaker/data/builtin_names.tsv; do not edit.\n#include \"speaker/names.h\"\n\nnamespace speaker {\nnamespace {\nconst char kNames[] = {${bytes}0};\n}  // namespace\n\nstd::string_view builtin_names() { return {kNames, sizeof kNames - 1}; }\n\n}  // namespace speaker\n")
file(WRITE "${OUT}.tmp" "${body}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
