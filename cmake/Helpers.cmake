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
      if(NOT QV_BENCH OR text MATCHES "qv_(tsan_)?tests\\(|gtest_discover_tests")
        continue()
      endif()
    endif()
    string(REPLACE "/" "_" bin "${rel}")
    add_subdirectory("${d}" "${CMAKE_BINARY_DIR}/tree/${bin}")
  endforeach()
endfunction()

# qv_module(name [DEPS targets...] [PRIVATE_DEPS targets...] [INCLUDE_ROOT dir] [SOURCES extra...])
# Static library qv_<name> from every .cpp/.c of the current folder; include root is the parent folder.
function(qv_module name)
  cmake_parse_arguments(A "" "INCLUDE_ROOT" "DEPS;PRIVATE_DEPS;SOURCES" ${ARGN})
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
endfunction()

if(QV_TESTS)
  add_library(qv_test_main STATIC "${CMAKE_SOURCE_DIR}/cmake/test_main.cpp")
  target_link_libraries(qv_test_main PUBLIC GTest::gtest)
endif()

# qv_tests(label [DEPS targets...] [LABELS more...] [TIMEOUT s] [SOURCES ...] [NO_GLOB] [PREFIX p] [DATA_DIR d])
# Test executable test_<label> from every .cpp of the current folder (only SOURCES with NO_GLOB), each GoogleTest case a
# CTest test labelled <label> (names prefixed with PREFIX, e.g. to run one set of sources over a second library build).
# QV_TEST_DATA_DIR names DATA_DIR, by default the current folder.
# The shared test entry (cmake/test_main.cpp) sets TZ=UTC and a temporary APPDATA for each test process.
function(qv_tests label)
  if(NOT QV_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "NO_GLOB" "TIMEOUT;PREFIX;DATA_DIR" "DEPS;SOURCES;LABELS" ${ARGN})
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
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  gtest_discover_tests(test_${label}
    TEST_PREFIX "${A_PREFIX}"
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES TIMEOUT ${A_TIMEOUT})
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
  gtest_discover_tests(test_${label} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT ${A_TIMEOUT})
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
endfunction()
