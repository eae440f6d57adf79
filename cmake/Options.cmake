find_program(QV_CCACHE ccache)
if(QV_CCACHE)
  # The test programs' precompiled header is hashed by its content; without these the cache would refuse every file
  # compiled with it.
  set(qv_ccache ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      ${QV_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${qv_ccache})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${qv_ccache})
endif()

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE Debug CACHE STRING "" FORCE)
endif()

add_compile_options(-Wall -Wextra -Wno-unused-parameter)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # GCC 12 takes libstdc++'s own string copies ("x" + text, text = "x") for overlapping ones (GCC bugs 105329, 105651)
  add_compile_options(-Wno-restrict)
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 19)
  # A designated initialiser names what it sets and leaves the rest to their defaults on purpose; a positional one
  # that stops short is still reported. (GCC 12 can't tell the two apart: the members it reports have defaults.)
  add_compile_options(-Wno-missing-designated-field-initializers)
  # libstdc++ 12's std::stable_sort calls its own deprecated std::get_temporary_buffer, which clang 19 reports from
  # the library's header; GCC's builds still report a deprecated call of ours.
  add_compile_options(-Wno-deprecated-declarations)
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # base/thread_annotations.h: a member a mutex guards is touched only with that mutex held, in every clang build and
  # whatever QV_WERROR says.
  add_compile_options(-Wthread-safety -Werror=thread-safety)
endif()
# CI's builds: a new warning fails them. Off by default: a newer compiler's new warning never stops a user's build.
if(QV_WERROR)
  add_compile_options(-Werror)
endif()

# Unity builds: every target made from here on compiles its sources in batches, each batch one translation unit, so
# the heavy headers (Qt, GTK, GoogleTest, the standard library, the engine's own) are parsed and their inline code is
# compiled once a batch instead of once a file. Files that can't share a unit are listed in cmake/Unity.cmake.
if(QV_UNITY)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE 16)
endif()

# lld links the large sanitizer programs several times faster than ld.bfd. clang takes any ld.lld; g++ 12 looks for
# the name ld.lld itself (Debian's package lld).
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  find_program(QV_LLD NAMES ld.lld-19 ld.lld)
else()
  find_program(QV_LLD NAMES ld.lld)
endif()
if(QV_LLD)
  add_link_options(-fuse-ld=lld)
endif()

if(QV_SANITIZE)
  # No vptr check: WebKit's JavaScriptCore releases its shared pointers through the program's own instrumented copy of
  # libstdc++'s reference counting, where the check misreads the library's objects and stops the program.
  # No null check: a use of a null pointer stops the program under AddressSanitizer with its report anyway, and the
  # check on every member access and reference costs a twentieth of the build's compile time.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize=vptr,null -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # GLib and GTK call their handlers through cast function pointers by design
    add_compile_options(-fno-sanitize=function)
  endif()
  # the compilers name the sanitizer builds differently; the code reads these
  add_compile_definitions(QV_SANITIZE_ADDRESS=1)
endif()

if(QV_TSAN)
  if(QV_SANITIZE)
    message(FATAL_ERROR "QV_TSAN and QV_SANITIZE can't be used in one build folder")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # Boost.Asio's fenced blocks use std::atomic_thread_fence, which ThreadSanitizer does not model (not our code)
    add_compile_options(-Wno-tsan)
  endif()
  add_link_options(-fsanitize=thread)
  add_compile_definitions(QV_SANITIZE_THREAD=1)
endif()

if(QV_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "QV_FUZZ needs clang (scripts/fuzz.sh picks clang-19)")
  endif()
  if(QV_TSAN)
    message(FATAL_ERROR "QV_FUZZ and QV_TSAN can't be used in one build folder")
  endif()
  if(NOT QV_SANITIZE)
    # Every library is instrumented for coverage and checked by the sanitizers; only the targets link libFuzzer's main.
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=vptr -fno-sanitize-recover=undefined
                        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
  endif()
  # With QV_SANITIZE the fuzz targets share the sanitizer build's libraries: only those they link are instrumented
  # for coverage (cmake/Helpers.cmake), and the tests' programs that link them too run the sanitizers' empty hooks.
endif()

# The maker's download page: the updater's failure texts and the main window's (a setting of the build).
set(QV_UPDATE_PAGE "https://tesmir.invalid/app/" CACHE STRING "The maker's download page")
