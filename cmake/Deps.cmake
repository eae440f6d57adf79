# Dependencies come from Debian's packages (deps/debian-packages.txt) and, for what Debian lacks, from npm
# (package.json); scripts/setup.sh installs both and links ONNX Runtime into .deps/onnxruntime.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

if(QV_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(QV_BENCH)
  find_package(benchmark REQUIRED)
endif()

# ONNX Runtime: shared library from the onnxruntime-node package, C API headers from the ONNX Runtime package of npm.
set(QV_ORT_ROOT "${CMAKE_SOURCE_DIR}/.deps/onnxruntime" CACHE PATH "ONNX Runtime folder with include/ and lib/")
if(EXISTS "${QV_ORT_ROOT}/include/onnxruntime_c_api.h" AND EXISTS "${QV_ORT_ROOT}/lib/libonnxruntime.so")
  add_library(onnxruntime SHARED IMPORTED GLOBAL)
  set_target_properties(onnxruntime PROPERTIES
    IMPORTED_LOCATION "${QV_ORT_ROOT}/lib/libonnxruntime.so"
    IMPORTED_NO_SONAME OFF
    INTERFACE_INCLUDE_DIRECTORIES "${QV_ORT_ROOT}/include")
  set(QV_HAVE_ORT ON)
else()
  message(WARNING "ONNX Runtime not found in ${QV_ORT_ROOT}: run scripts/setup.sh")
  set(QV_HAVE_ORT OFF)
endif()
