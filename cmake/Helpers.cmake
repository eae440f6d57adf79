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
    # test folders only with QV_TESTS, bench folders only with QV_BENCH
    if((NOT QV_TESTS AND rel MATCHES "(^|/)tests(/|$)") OR (NOT QV_BENCH AND rel MATCHES "(^|/)bench(/|$)"))
      continue()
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

# qv_tests(label [DEPS targets...] [LABELS more...] [TIMEOUT s] [SOURCES ...])
# Test executable test_<label> from every .cpp of the current folder, each GoogleTest case a CTest test labelled <label>.
# The shared test entry (cmake/test_main.cpp) sets TZ=UTC and a temporary APPDATA for each test process.
function(qv_tests label)
  if(NOT QV_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "TIMEOUT" "DEPS;SOURCES;LABELS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  add_executable(test_${label} ${srcs} ${A_SOURCES})
  target_link_libraries(test_${label} PRIVATE ${A_DEPS} qv_test_main GTest::gmock Threads::Threads)
  target_compile_definitions(test_${label} PRIVATE QV_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  gtest_discover_tests(test_${label}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES TIMEOUT ${A_TIMEOUT})
  # labels through the folder: every test of this folder carries them
  set_property(DIRECTORY APPEND PROPERTY LABELS ${label} ${A_LABELS})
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
