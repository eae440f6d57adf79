# Writes a C++ source holding a JavaScript file as one text constant with C linkage.
#   cmake -DIN=<file.js> -DOUT=<file.cpp> -DNAME=<constant> -P embed_script.cmake
file(READ "${IN}" text)
string(FIND "${text}" ")qvjs\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${IN} holds the text that ends the embedded string")
endif()
file(WRITE "${OUT}.tmp" "// Generated from ${IN}; do not edit.\nextern \"C\" const char ${NAME}[];\nextern \"C\" const char ${NAME}[] = R\"qvjs(${text})qvjs\";\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
