# Writes a C++ source holding a JavaScript file as one text constant.
#   cmake -DIN=<file.js> -DOUT=<file.cpp> -DNAME=<constant> -P embed_js.cmake
file(READ "${IN}" text)
string(FIND "${text}" ")qvjs\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${IN} holds the text that ends the embedded string")
endif()
set(body "// Generated from ${IN}; do not edit.\nnamespace pagescript {\nextern const char ${NAME}[];\nconst char ${NAME}[] = R\"qvjs(${text})qvjs\";\n}  // namespace pagescript\n")
file(WRITE "${OUT}.tmp" "${body}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
