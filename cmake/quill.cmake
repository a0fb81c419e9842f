include(GoogleTest)

# quill_library(<name> [DIR <folder>] [DEPS <targets>...] [TEST_DEPS <targets>...]
#               [EXCLUDE <paths relative to DIR>...])
#
# A static library of every .cpp below DIR (default: the current folder), leaving out
# tests/, bench/ and tools/ folders. Headers sit beside their sources and are included
# from the repository root ("platform/json/writer.hpp").
#
# Tests: every tests/ folder below DIR becomes one GoogleTest executable,
# <name>_tests for DIR/tests and <name>_<area>_tests for DIR/<area>/tests, so one area's
# unfinished test cannot stop another area's tests from building.
function(quill_library name)
  cmake_parse_arguments(ARG "" "DIR" "DEPS;TEST_DEPS;EXCLUDE" ${ARGN})
  if(NOT ARG_DIR)
    set(ARG_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(GLOB_RECURSE all_sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp)
  set(sources)
  foreach(src IN LISTS all_sources)
    file(RELATIVE_PATH rel ${ARG_DIR} ${src})
    if(NOT rel MATCHES "(^|/)(tests|bench|tools|node_modules)/" AND NOT rel IN_LIST ARG_EXCLUDE)
      list(APPEND sources ${src})
    endif()
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()

  file(GLOB_RECURSE test_sources CONFIGURE_DEPENDS ${ARG_DIR}/*/tests/*.cpp ${ARG_DIR}/tests/*.cpp)
  set(groups)
  foreach(src IN LISTS test_sources)
    file(RELATIVE_PATH rel ${ARG_DIR} ${src})
    if(rel MATCHES "node_modules/")
      continue()
    endif()
    string(REGEX REPLACE "/?tests/[^/]*$" "" area "${rel}")
    string(REPLACE "/" "_" area "${area}")
    if(area STREQUAL "")
      set(target ${name}_tests)
    else()
      set(target ${name}_${area}_tests)
    endif()
    string(REPLACE "-" "_" target "${target}")
    list(APPEND groups ${target})
    list(APPEND ${target}_sources ${src})
  endforeach()
  list(REMOVE_DUPLICATES groups)
  foreach(target IN LISTS groups)
    add_executable(${target} ${${target}_sources})
    target_link_libraries(${target} PRIVATE ${name} ${ARG_TEST_DEPS} GTest::gmock GTest::gtest_main)
    target_compile_definitions(${target} PRIVATE QUILL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                               QUILL_BINARY_DIR="${PROJECT_BINARY_DIR}")
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT 300)
  endforeach()
endfunction()
