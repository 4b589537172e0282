# Each layer of the application is its own static library, so that the
# GTK-free layers cannot include GTK by accident: only `ui` links gtkmm.
set(VESSA_WARNINGS -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)

# vessa_layer(<target> DIR <dir> [DEPS <targets...>])
# Sources are globbed so that adding a file needs no edit here.
function(vessa_layer target)
  cmake_parse_arguments(ARG "" "DIR" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       "${ARG_DIR}/*.cpp" "${ARG_DIR}/*.cc")
  if(sources)
    add_library(${target} STATIC ${sources})
    target_compile_options(${target} PRIVATE ${VESSA_WARNINGS})
    target_include_directories(${target} PUBLIC "${VESSA_APP_ROOT}")
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${VESSA_APP_ROOT}")
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# vessa_test_suite(<name> DIR <dir> DEPS <targets...>)
# One executable per test folder keeps link time low.
function(vessa_test_suite name)
  cmake_parse_arguments(ARG "" "DIR" "DEPS;LABELS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${ARG_DIR}/*_test.cpp")
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_compile_options(${name} PRIVATE ${VESSA_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} vessa_test_support GTest::gtest GTest::gmock)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT 300)
endfunction()
