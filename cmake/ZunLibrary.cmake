# Helpers shared by every library directory.
#
#   zun_add_library(zun-core DEPS zun-spec ... [PRIVATE_DEPS ...])
#     A static library of every src/**/*.cpp, with include/ as its public header root. A library
#     without sources yet is an interface library (headers and dependencies only).
#
#   zun_add_tests(zun-core [LABEL unit|gtk|e2e] [TIMEOUT s] [GTK_FILTER pattern] [DEPS ...])
#     One GoogleTest binary per library, zun_<lib>_tests, built from every tests/*_test.cpp (plus
#     any other tests/*.cpp helpers); each test is registered with CTest under the label. With
#     GTK_FILTER (a gtest filter such as "WebView*:Profiles*"), the tests it matches are
#     registered under the label gtk instead, with the environment of gtk tests. Suites
#     whose names end in "InChild" are not registered: they are the parts of tests that run in a
#     child process (zun/child_process.hpp), started by the test that registers. Tests on real
#     widgets (gtk, e2e) render with cairo, the renderer Xvfb has, and stop at the first GLib
#     critical, so a refused argument or a null widget fails the test instead of a warning.
#
# Sources are found by globbing (re-checked at every build), so adding a file needs no edit here.

function(zun_add_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                       PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

function(zun_add_tests lib)
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT;GTK_FILTER" "DEPS" ${ARGN})
  if(NOT ARG_LABEL)
    set(ARG_LABEL unit)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  if(NOT tests)
    return()
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  string(REPLACE "-" "_" target ${lib})
  set(target ${target}_tests)
  add_executable(${target} ${sources})
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE ${lib} ${ARG_DEPS} zun-test-support GTest::gmock
                                          GTest::gtest_main)
  # Two properties of one value each: the test discovery splits lists.
  set(gtk_environment ENVIRONMENT GSK_RENDERER=cairo ENVIRONMENT_MODIFICATION G_DEBUG=set:fatal-criticals)
  set(environment "")
  if(ARG_LABEL STREQUAL "gtk" OR ARG_LABEL STREQUAL "e2e")
    set(environment ${gtk_environment})
  endif()
  set(filter "-*InChild.*")
  if(ARG_GTK_FILTER)
    set(filter "-*InChild.*:${ARG_GTK_FILTER}")
    gtest_discover_tests(${target}
      TEST_FILTER "${ARG_GTK_FILTER}-*InChild.*"
      PROPERTIES LABELS gtk TIMEOUT ${ARG_TIMEOUT} ${gtk_environment}
      DISCOVERY_TIMEOUT 30)
  endif()
  gtest_discover_tests(${target}
    TEST_FILTER "${filter}"
    PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT} ${environment}
    DISCOVERY_TIMEOUT 30)
endfunction()
