# qv_add_tree(root): adds every folder at or below root that holds a CMakeLists.txt. Folder files never call
# add_subdirectory themselves: each module, test and bench folder is found here.
function(qv_add_tree root)
  file(GLOB_RECURSE lists CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${root}/CMakeLists.txt")
  list(SORT lists)
  foreach(l IN LISTS lists)
    get_filename_component(d "${l}" DIRECTORY)
    file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}" "${d}")
    if(rel MATCHES "(^|/)(node_modules|build[^/]*)(/|$)")
      continue()
    endif()
    # bench folders only with QV_BENCH; test folders only with QV_TESTS, except that the support folders among them
    # (those that declare no tests, such as the text renderer) also serve the benchmarks
    if(NOT QV_BENCH AND rel MATCHES "(^|/)bench(/|$)")
      continue()
    endif()
    if(NOT QV_TESTS AND rel MATCHES "(^|/)tests(/|$)")
      file(READ "${l}" text)
      if(NOT QV_BENCH OR text MATCHES "qv_(tsan_)?tests\\(|gtest_discover_tests|qv_gtest_register")
        continue()
      endif()
    endif()
    string(REPLACE "/" "_" bin "${rel}")
    add_subdirectory("${d}" "${CMAKE_BINARY_DIR}/tree/${bin}")
  endforeach()
endfunction()

# qv_module(name [DEPS targets...] [PRIVATE_DEPS targets...] [USES modules...] [INCLUDE_ROOT dir] [SOURCES extra...])
# Static library qv_<name> from every .cpp/.c of the current folder; include root is the parent folder. USES names
# modules whose headers it includes without linking them, because the program that links it picks one build of them
# (the protocol library's test helpers beside one of the library's two builds).
function(qv_module name)
  cmake_parse_arguments(A "" "INCLUDE_ROOT" "DEPS;PRIVATE_DEPS;USES;SOURCES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.c")
  if(NOT A_INCLUDE_ROOT)
    get_filename_component(A_INCLUDE_ROOT "${CMAKE_CURRENT_SOURCE_DIR}" DIRECTORY)
  endif()
  if(srcs OR A_SOURCES)
    add_library(qv_${name} STATIC ${srcs} ${A_SOURCES})
    target_include_directories(qv_${name} PUBLIC "${A_INCLUDE_ROOT}")
    target_link_libraries(qv_${name} PUBLIC ${A_DEPS} Threads::Threads PRIVATE ${A_PRIVATE_DEPS})
  else()
    add_library(qv_${name} INTERFACE)
    target_include_directories(qv_${name} INTERFACE "${A_INCLUDE_ROOT}")
    target_link_libraries(qv_${name} INTERFACE ${A_DEPS} Threads::Threads)
  endif()
  qv_register_module(qv_${name} "${A_INCLUDE_ROOT}" "${CMAKE_CURRENT_SOURCE_DIR}" ${A_DEPS} ${A_PRIVATE_DEPS} ${A_USES})
endfunction()

# ---- module boundaries ----
# Every module, test and bench program may include (with #include "folder/file.h") only the headers of the modules it
# declares as its own dependencies (DEPS, PRIVATE_DEPS; a dependency's dependencies do not count). The check runs
# before a target compiles, over the files of its folder, and fails the build on an include of an undeclared module
# (cmake/check_includes.cmake). Modules register themselves here; the checks are set up once every folder is read.

# qv_register_module(target include_root folder deps...): a module whose headers others include.
function(qv_register_module target root dir)
  set_property(GLOBAL APPEND PROPERTY QV_MODULE_TARGETS ${target})
  set_property(GLOBAL PROPERTY QV_MODULE_ROOT_${target} "${root}")
  set_property(GLOBAL PROPERTY QV_MODULE_DIR_${target} "${dir}")
  qv_checked_target(${target} "${dir}" ${ARGN})
endfunction()

# qv_checked_target(target folder deps... [FLAT] [SOURCES files...]): a target whose includes are checked; its files are
# those of the folder (without folders that hold a CMakeLists.txt of their own; with FLAT, for test and bench
# programs, only the folder's headers) and the SOURCES.
function(qv_checked_target target dir)
  cmake_parse_arguments(A "FLAT" "" "SOURCES" ${ARGN})
  set_property(GLOBAL PROPERTY QV_CHECK_FLAT_${target} ${A_FLAT})
  set_property(GLOBAL APPEND PROPERTY QV_CHECKED_TARGETS ${target})
  set_property(GLOBAL PROPERTY QV_CHECK_DIR_${target} "${dir}")
  set_property(GLOBAL PROPERTY QV_CHECK_DEPS_${target} ${A_UNPARSED_ARGUMENTS})
  set(sources)
  foreach(f IN LISTS A_SOURCES)
    get_filename_component(f "${f}" ABSOLUTE BASE_DIR "${dir}")
    list(APPEND sources "${f}")
  endforeach()
  set_property(GLOBAL PROPERTY QV_CHECK_SOURCES_${target} ${sources})
endfunction()

# The files of a checked folder: its sources and headers and those of its sub-folders that are not folders of their
# own (no CMakeLists.txt).
function(qv_folder_files dir flat out)
  set(patterns "${dir}/*.h" "${dir}/*.hpp" "${dir}/*.cpp" "${dir}/*.c" "${dir}/*.inc")
  if(flat)
    # a program's own sources come as SOURCES: of its folder only the headers, since one folder may hold several
    file(GLOB all CONFIGURE_DEPENDS "${dir}/*.h" "${dir}/*.hpp" "${dir}/*.inc")
  else()
    file(GLOB_RECURSE all CONFIGURE_DEPENDS ${patterns})
  endif()
  set(files)
  foreach(f IN LISTS all)
    get_filename_component(d "${f}" DIRECTORY)
    set(own TRUE)
    while(NOT d STREQUAL dir)
      if(EXISTS "${d}/CMakeLists.txt")
        set(own FALSE)
        break()
      endif()
      get_filename_component(d "${d}" DIRECTORY)
    endwhile()
    if(own)
      list(APPEND files "${f}")
    endif()
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

function(qv_check_boundaries)
  get_property(modules GLOBAL PROPERTY QV_MODULE_TARGETS)
  get_property(targets GLOBAL PROPERTY QV_CHECKED_TARGETS)
  set(map "${CMAKE_BINARY_DIR}/boundaries/modules.cmake")
  set(text "# Written by cmake/Helpers.cmake: every module's target, include root and folder, and the ground floor.\n")
  string(APPEND text "set(QV_GROUND \"${CMAKE_SOURCE_DIR}/base/src\")\nset(QV_TOP \"${CMAKE_SOURCE_DIR}\")\nset(QV_MODULES")
  foreach(m IN LISTS modules)
    string(APPEND text " ${m}")
  endforeach()
  string(APPEND text ")\n")
  foreach(m IN LISTS modules)
    get_property(root GLOBAL PROPERTY QV_MODULE_ROOT_${m})
    get_property(dir GLOBAL PROPERTY QV_MODULE_DIR_${m})
    string(APPEND text "set(QV_ROOT_${m} \"${root}\")\nset(QV_DIR_${m} \"${dir}\")\n")
  endforeach()
  file(CONFIGURE OUTPUT "${map}" CONTENT "${text}")
  set(script "${CMAKE_SOURCE_DIR}/cmake/check_includes.cmake")
  foreach(t IN LISTS targets)
    if(NOT TARGET ${t})
      continue()
    endif()
    get_property(dir GLOBAL PROPERTY QV_CHECK_DIR_${t})
    get_property(deps GLOBAL PROPERTY QV_CHECK_DEPS_${t})
    get_property(extra GLOBAL PROPERTY QV_CHECK_SOURCES_${t})
    get_property(flat GLOBAL PROPERTY QV_CHECK_FLAT_${t})
    qv_folder_files("${dir}" "${flat}" files)
    list(APPEND files ${extra})
    list(REMOVE_DUPLICATES files)
    set(allowed ${t})
    foreach(d IN LISTS deps)
      if(d IN_LIST modules)
        list(APPEND allowed ${d})
      endif()
    endforeach()
    set(list_file "${CMAKE_BINARY_DIR}/boundaries/${t}.files")
    string(REPLACE ";" "\n" files_text "${files}")
    file(CONFIGURE OUTPUT "${list_file}" CONTENT "${files_text}\n")
    set(stamp "${CMAKE_BINARY_DIR}/boundaries/${t}.ok")
    string(REPLACE ";" "," allowed_arg "${allowed}")
    add_custom_command(OUTPUT "${stamp}"
      COMMAND "${CMAKE_COMMAND}" "-DTARGET=${t}" "-DALLOWED=${allowed_arg}" "-DMAP=${map}" "-DFILES=${list_file}"
              "-DSTAMP=${stamp}" -P "${script}"
      DEPENDS ${files} "${map}" "${list_file}" "${script}"
      COMMENT "Checking the includes of ${t}"
      VERBATIM)
    add_custom_target(${t}_includes DEPENDS "${stamp}")
    add_dependencies(${t} ${t}_includes)
  endforeach()
  # bench_includes: the include checks of every benchmark program alone, without compiling anything (CI runs it in a
  # folder configured as docs/benchmarks.md says, so a benchmark that breaks the rule fails a run that builds none)
  if(QV_BENCH)
    get_property(benches GLOBAL PROPERTY QV_BENCH_TARGETS)
    add_custom_target(bench_includes)
    foreach(b IN LISTS benches)
      add_dependencies(bench_includes ${b}_includes)
    endforeach()
  endif()
endfunction()

cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL qv_check_boundaries)

# ---- unity builds and per-target flags ----
# Once every folder is read: the sources of cmake/Unity.cmake are compiled alone in every target that has them, its
# unbatched targets are not batched, and its -O1 targets get that flag in the sanitizer builds.
function(qv_targets_below dir out)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(d IN LISTS subdirs)
    qv_targets_below("${d}" more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(qv_unity_exceptions)
  if(QV_SANITIZE OR QV_TSAN)
    foreach(t IN LISTS QV_SANITIZE_O1)
      if(TARGET ${t})
        target_compile_options(${t} PRIVATE -O1)
      endif()
    endforeach()
  endif()
  if(NOT QV_UNITY)
    return()
  endif()
  set(alone)
  foreach(f IN LISTS QV_UNITY_ALONE)
    list(APPEND alone "${CMAKE_SOURCE_DIR}/${f}")
  endforeach()
  qv_targets_below("${CMAKE_SOURCE_DIR}" targets)
  foreach(t IN LISTS targets)
    if(t IN_LIST QV_UNITY_OFF)
      set_property(TARGET ${t} PROPERTY UNITY_BUILD OFF)
      continue()
    endif()
    get_target_property(dir ${t} SOURCE_DIR)
    get_target_property(srcs ${t} SOURCES)
    if(NOT srcs)
      continue()
    endif()
    foreach(s IN LISTS srcs)
      get_filename_component(s "${s}" ABSOLUTE BASE_DIR "${dir}")
      if(s IN_LIST alone)
        set_source_files_properties("${s}" TARGET_DIRECTORY ${t} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endforeach()
endfunction()

cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL qv_unity_exceptions)

# Test programs in the sanitizer builds are compiled without debug information, a tenth of their compile time: a
# failed check names its file and line by itself, and a sanitizer's report names the test's functions from the symbol
# table and gives the libraries' frames, compiled with line tables, their lines.
function(qv_test_debug_info target)
  if(QV_SANITIZE OR QV_TSAN)
    target_compile_options(${target} PRIVATE -g0)
  endif()
endfunction()

if(QV_TESTS)
  add_library(qv_test_main STATIC "${CMAKE_SOURCE_DIR}/cmake/test_main.cpp")
  target_link_libraries(qv_test_main PUBLIC GTest::gtest)
  # One precompiled header for every GoogleTest program: parsing GoogleTest, GoogleMock and the common standard headers
  # is about half of a test file's compile time. It belongs to an empty program of its own, compiled with the flags
  # every test program has (executables are position-independent the same way).
  if(QV_TEST_PCH)
    add_executable(qv_test_pch EXCLUDE_FROM_ALL "${CMAKE_SOURCE_DIR}/cmake/test_pch.cpp")
    target_link_libraries(qv_test_pch PRIVATE GTest::gmock GTest::gtest)
    target_precompile_headers(qv_test_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h> <algorithm> <atomic> <chrono>
      <cmath> <cstdint> <cstdlib> <cstring> <filesystem> <fstream> <functional> <map> <memory> <mutex> <optional>
      <set> <sstream> <string> <thread> <vector>)
    target_compile_options(qv_test_pch PRIVATE -pthread -fPIC)
    qv_test_debug_info(qv_test_pch)
  endif()
endif()

include("${CMAKE_SOURCE_DIR}/cmake/Unity.cmake")

# qv_test_pch(target): the test program compiles with the shared precompiled header (when QV_TEST_PCH is on), except
# where it is compiled at -O1 (the header is made at -O0, which GCC refuses to mix).
function(qv_test_pch target)
  if((QV_SANITIZE OR QV_TSAN) AND target IN_LIST QV_SANITIZE_O1)
    return()
  endif()
  if(TARGET qv_test_pch)
    target_precompile_headers(${target} REUSE_FROM qv_test_pch)
    # Both compilers refuse a header made with other -pthread or -fPIC flags than the program's (Qt's flags bring
    # -fPIC, WebKit's -pthread): every program that shares it compiles with both
    target_compile_options(${target} PRIVATE -pthread -fPIC)
  endif()
endfunction()

# qv_gtest_register(target timeout prefix [shards]): the CTest tests of a GoogleTest program. With QV_TEST_PROGRAMS the
# whole program is one test (its time limit four times a case's), or `shards` tests that each run every shards-th case
# (GoogleTest's own sharding), so that a long program spreads over the cores; otherwise each case is a test of its
# own, named with the prefix. The sanitizers find llvm-symbolizer on the PATH for their reports.
function(qv_gtest_register target timeout prefix)
  set(shards 1)
  if(ARGC GREATER 3)
    set(shards ${ARGV3})
  endif()
  set(env)
  if(EXISTS /usr/lib/llvm-19/bin/llvm-symbolizer)
    set(env ENVIRONMENT_MODIFICATION "PATH=path_list_prepend:/usr/lib/llvm-19/bin")
  endif()
  if(QV_TEST_PROGRAMS)
    # The program's own limit (test_main.cpp stops it with a message naming the case it hangs in) comes a minute
    # before CTest's, and no program may take more than QV_TEST_PROGRAM_LIMIT seconds of CI's time.
    math(EXPR whole "${timeout} * 4")
    if(whole GREATER QV_TEST_PROGRAM_LIMIT)
      set(whole ${QV_TEST_PROGRAM_LIMIT})
    endif()
    math(EXPR ctest_limit "${whole} + 60")
    if(shards GREATER 1)
      math(EXPR last "${shards} - 1")
      foreach(i RANGE ${last})
        add_test(NAME ${prefix}${target}.${i} COMMAND ${target} --gtest_brief=1)
        set_tests_properties(${prefix}${target}.${i} PROPERTIES TIMEOUT ${ctest_limit} ${env}
          ENVIRONMENT "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${i};QV_TEST_LIMIT=${whole}")
      endforeach()
    else()
      add_test(NAME ${prefix}${target} COMMAND ${target} --gtest_brief=1)
      set_tests_properties(${prefix}${target} PROPERTIES TIMEOUT ${ctest_limit} ${env}
        ENVIRONMENT "QV_TEST_LIMIT=${whole}")
    endif()
  else()
    gtest_discover_tests(${target}
      TEST_PREFIX "${prefix}"
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 120
      PROPERTIES TIMEOUT ${timeout} ${env})
  endif()
endfunction()

# qv_tests(label [DEPS targets...] [LABELS more...] [TIMEOUT s] [SHARDS n] [SOURCES ...] [NO_GLOB] [PREFIX p] [DATA_DIR d])
# Test executable test_<label> from every .cpp of the current folder (only SOURCES with NO_GLOB), each GoogleTest case a
# CTest test labelled <label> (names prefixed with PREFIX, e.g. to run one set of sources over a second library build).
# QV_TEST_DATA_DIR names DATA_DIR, by default the current folder.
# The shared test entry (cmake/test_main.cpp) sets TZ=UTC and a fresh temporary APPDATA for each test.
function(qv_tests label)
  if(NOT QV_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "NO_GLOB" "TIMEOUT;PREFIX;DATA_DIR;SHARDS" "DEPS;SOURCES;LABELS" ${ARGN})
  set(srcs)
  if(NOT A_NO_GLOB)
    file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  endif()
  if(NOT A_DATA_DIR)
    set(A_DATA_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
  add_executable(test_${label} ${srcs} ${A_SOURCES})
  target_link_libraries(test_${label} PRIVATE ${A_DEPS} qv_test_main GTest::gmock Threads::Threads)
  target_compile_definitions(test_${label} PRIVATE QV_TEST_DATA_DIR="${A_DATA_DIR}")
  qv_test_debug_info(test_${label})
  qv_test_pch(test_${label})
  qv_checked_target(test_${label} "${CMAKE_CURRENT_SOURCE_DIR}" ${A_DEPS} FLAT SOURCES ${srcs} ${A_SOURCES})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  if(NOT A_SHARDS)
    set(A_SHARDS 1)
  endif()
  qv_gtest_register(test_${label} ${A_TIMEOUT} "${A_PREFIX}" ${A_SHARDS})
  # labels through the folder: every test of this folder carries them
  set_property(DIRECTORY APPEND PROPERTY LABELS ${label} ${A_LABELS})
endfunction()

# qv_tsan_tests(label SOURCES files... [DEPS targets...] [TIMEOUT s])
# A stress-test program run under ThreadSanitizer: built only in a QV_TSAN build folder, where every library is
# instrumented. Its tests carry the labels <label> and tsan, so `ctest -L tsan` runs them all.
function(qv_tsan_tests label)
  if(NOT QV_TSAN OR NOT QV_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "TIMEOUT" "DEPS;SOURCES" ${ARGN})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  add_executable(test_${label} ${A_SOURCES})
  target_link_libraries(test_${label} PRIVATE ${A_DEPS} qv_test_main GTest::gmock Threads::Threads)
  target_compile_definitions(test_${label} PRIVATE QV_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
  qv_test_debug_info(test_${label})
  qv_test_pch(test_${label})
  qv_checked_target(test_${label} "${CMAKE_CURRENT_SOURCE_DIR}" ${A_DEPS} FLAT SOURCES ${A_SOURCES})
  qv_gtest_register(test_${label} ${A_TIMEOUT} "")
  set_property(DIRECTORY APPEND PROPERTY LABELS ${label} tsan)
  set_property(GLOBAL APPEND PROPERTY QV_TSAN_TARGETS test_${label})
endfunction()

# qv_bench(name SOURCES files... [DEPS targets...]): a Google Benchmark program, built only with QV_BENCH.
function(qv_bench name)
  if(NOT QV_BENCH)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark Threads::Threads)
  qv_checked_target(${name} "${CMAKE_CURRENT_SOURCE_DIR}" ${A_DEPS} FLAT SOURCES ${A_SOURCES})
  set_property(GLOBAL APPEND PROPERTY QV_BENCH_TARGETS ${name})
endfunction()

# qv_fuzz(name SOURCES files... [DEPS targets...]): a libFuzzer target fuzz_<name> over one reader, built only with
# QV_FUZZ (in a folder of its own, or with QV_SANITIZE beside the tests, whose libraries it then shares). Its seed
# corpus is the folder `corpus` beside it (committed, a few dozen small files). CTest runs it over the corpus and then
# for a few seconds (label fuzz); scripts/fuzz.sh runs every target for longer and keeps what it finds.
function(qv_fuzz name)
  if(NOT QV_FUZZ)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(fuzz_${name} ${A_SOURCES})
  target_link_libraries(fuzz_${name} PRIVATE ${A_DEPS} Threads::Threads)
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  if(QV_SANITIZE)
    target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
  qv_checked_target(fuzz_${name} "${CMAKE_CURRENT_SOURCE_DIR}" ${A_DEPS} FLAT SOURCES ${A_SOURCES})
  set_property(GLOBAL APPEND PROPERTY QV_FUZZ_TARGETS fuzz_${name})
  set_property(GLOBAL APPEND PROPERTY QV_FUZZ_CORPORA "fuzz_${name}=${CMAKE_CURRENT_SOURCE_DIR}/corpus")
  if(QV_TESTS)
    # Every seed once, then 5 s of new inputs held in memory only (-runs=0 reads the corpus; nothing is written).
    add_test(NAME fuzz_${name}_seeds COMMAND fuzz_${name} -runs=0 "${CMAKE_CURRENT_SOURCE_DIR}/corpus")
    add_test(NAME fuzz_${name}_short COMMAND fuzz_${name} -max_total_time=5 -rss_limit_mb=2048 -timeout=10)
    set_tests_properties(fuzz_${name}_seeds fuzz_${name}_short PROPERTIES LABELS "fuzz;${name}" TIMEOUT 120)
  endif()
endfunction()

# In a sanitizer build folder with QV_FUZZ, once every folder is read: the libraries of the tree that the fuzz targets
# link, directly or through others, are instrumented for libFuzzer's coverage; the rest of the tree is not. They get
# edge counters only, without a hook on every comparison: the tests share these libraries, and the hooks cost every
# test that runs them and a fifth more compile time, for the few seconds CI fuzzes. scripts/fuzz.sh, which fuzzes for
# real, builds a folder of its own with full instrumentation.
function(qv_fuzz_coverage)
  if(NOT QV_FUZZ OR NOT QV_SANITIZE)
    return()
  endif()
  get_property(todo GLOBAL PROPERTY QV_FUZZ_TARGETS)
  set(seen)
  while(todo)
    list(POP_FRONT todo t)
    if(NOT TARGET ${t} OR t IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(aliased ${t} ALIASED_TARGET)
    if(aliased)
      list(APPEND todo ${aliased})
      continue()
    endif()
    get_target_property(imported ${t} IMPORTED)
    if(imported)
      continue()
    endif()
    get_target_property(type ${t} TYPE)
    set(links)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${t} LINK_LIBRARIES)
      if(type STREQUAL "STATIC_LIBRARY" OR type STREQUAL "OBJECT_LIBRARY")
        target_compile_options(${t} PRIVATE -fsanitize-coverage=inline-8bit-counters,pc-table)
      endif()
    endif()
    get_target_property(iface ${t} INTERFACE_LINK_LIBRARIES)
    foreach(l IN LISTS links iface)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" l "${l}")
      if(l AND NOT l MATCHES "\\$<" AND TARGET ${l})
        list(APPEND todo ${l})
      endif()
    endforeach()
  endwhile()
endfunction()

cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL qv_fuzz_coverage)
