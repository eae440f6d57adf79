# Writes a C++ source holding a binary file as a byte array and its size, both with C linkage.
#   cmake -DIN=<file> -DOUT=<file.cpp> -DNAME=<constant> -P embed_binary.cmake
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" len)
math(EXPR size "${len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUT}.tmp" "// Generated from ${IN}; do not edit.\nextern \"C\" const unsigned char ${NAME}[];\nextern \"C\" const unsigned long ${NAME}Size;\nextern \"C\" const unsigned char ${NAME}[] = {${bytes}};\nextern \"C\" const unsigned long ${NAME}Size = ${size};\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
