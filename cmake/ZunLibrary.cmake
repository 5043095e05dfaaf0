# Helpers shared by every library directory.
#
#   zun_add_library(zun-base SOURCES src/a.cpp ... DEPS fmt::fmt ...)
#     A static library with include/ as its public header root. Without SOURCES it is an
#     interface library (headers and dependencies only).
#
#   zun_add_tests(zun-base LABEL unit SOURCES tests/a_test.cpp ... DEPS ...)
#     One GoogleTest binary per library, named zun_<lib>_tests, each test registered with CTest
#     under the given label (unit, gtk or e2e).

function(zun_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  if(ARG_SOURCES)
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                       PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  else()
    add_library(${name} INTERFACE)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/include)
      target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    endif()
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

function(zun_add_tests lib)
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_LABEL)
    set(ARG_LABEL unit)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  string(REPLACE "-" "_" target ${lib})
  set(target ${target}_tests)
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${lib} ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  if(TARGET zun-test-support)
    target_link_libraries(${target} PRIVATE zun-test-support)
  endif()
  gtest_discover_tests(${target}
    PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT}
    DISCOVERY_TIMEOUT 30)
endfunction()
