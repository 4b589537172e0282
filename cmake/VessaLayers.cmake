# Each layer of the application is its own static library, so that the
# GTK-free layers cannot include GTK by accident: only `ui` links gtkmm.
set(VESSA_WARNINGS -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)

# Compile cost. Most of a cold build went into parsing the same few headers
# (the standard library, JSON, the runtime's templates, gtkmm) and emitting
# the same inline code again in every file. Each target compiles its sources
# in batches (one compiler run per batch) over a precompiled header of what
# nearly all its files include. Both keep the compiler cache's hits across
# build folders: the generated batch and header files name sources and
# headers by paths the cache makes relative to the checkout.
option(VESSA_UNITY_BUILD "Compile each target's sources in batches" ON)
set(VESSA_UNITY_BATCH_SIZE 16 CACHE STRING "Sources per batch of a batched target")
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(VESSA_UNITY_PLANNER "${CMAKE_CURRENT_LIST_DIR}/unity_batches.py")
set(VESSA_TEST_SUITES_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/test_suites.cmake")
# Where the headers are whose names a file-local name could hide.
set(VESSA_HEADER_FOLDERS "${CMAKE_SOURCE_DIR}/app" "${CMAKE_SOURCE_DIR}/engine" "${CMAKE_SOURCE_DIR}/backend"
    "${CMAKE_SOURCE_DIR}/tests" "${CMAKE_SOURCE_DIR}/bench")
set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${VESSA_UNITY_PLANNER}")
# The test command builds and runs these suites under the sanitizers in a
# tree of their own; its main tree leaves them out rather than build and run
# them twice.
set(VESSA_SUITES_ELSEWHERE "" CACHE STRING "Test suites this tree leaves to another (a list)")
option(VESSA_OPTIMIZE_TESTS "Optimize the test suites' own sources as the build does" OFF)
option(VESSA_PRECOMPILED_HEADERS "Precompile what nearly every file of a target includes" ON)

# The standard headers nearly every file of every target includes.
set(VESSA_PCH_STD <algorithm> <cstdint> <functional> <map> <memory> <optional> <set> <string>
    <string_view> <utility> <vector>)
# What every layer from the domain up reaches through the runtime.
set(VESSA_PCH_CORE ${VESSA_PCH_STD} <core/text/json.h> <core/base/errors.h> <core/async/task.h>)
# The state layer's and the views' own runtime: providers and the messages.
set(VESSA_PCH_STATE ${VESSA_PCH_CORE} <core/providers/providers.h> <core/base/log.h> <l10n/gen/app_localizations.h>)
set(VESSA_PCH_UI ${VESSA_PCH_STATE} <glibmm/main.h> <gtkmm/box.h> <gtkmm/button.h> <gtkmm/drawingarea.h>
    <gtkmm/eventbox.h> <gtkmm/label.h> <gtkmm/overlay.h> <gtkmm/scrolledwindow.h> <gtkmm/window.h>)

# vessa_compile_cost(<target> [BATCH <size>] [HEADERS <headers...>])
# Batches the target's sources and precompiles HEADERS for them. The batches
# are planned when the build is configured (cmake/unity_batches.py): no two
# sources that keep a name of the same spelling to themselves share one.
# A name added later that collides in its batch stops the compile with a
# redefinition; configuring again plans around it.
function(vessa_compile_cost target)
  cmake_parse_arguments(ARG "" "BATCH" "HEADERS" ${ARGN})
  if(NOT ARG_BATCH)
    set(ARG_BATCH ${VESSA_UNITY_BATCH_SIZE})
  endif()
  if(VESSA_UNITY_BUILD)
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    set(batchable "")
    foreach(source ${sources})
      if(NOT source MATCHES "\\.(cpp|cc)$" OR source MATCHES "^\\$<")
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${source_dir}" NORMALIZE OUTPUT_VARIABLE path)
      get_source_file_property(generated "${path}" GENERATED)
      get_source_file_property(definitions "${path}" COMPILE_DEFINITIONS)
      if(generated OR definitions)
        continue()
      endif()
      string(APPEND batchable "${path}\n")
    endforeach()
    set(plan_dir "${CMAKE_BINARY_DIR}/unity_plans")
    file(WRITE "${plan_dir}/${target}.sources" "${batchable}")
    execute_process(
      COMMAND "${Python3_EXECUTABLE}" "${VESSA_UNITY_PLANNER}" ${ARG_BATCH} "${plan_dir}/${target}.sources"
              "${plan_dir}/${target}.plan" "${plan_dir}/declarations.json" ${VESSA_HEADER_FOLDERS}
      RESULT_VARIABLE status ERROR_VARIABLE error)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "batch plan of ${target}: ${error}")
    endif()
    # A batch holds its sources in the target's order: the plan's.
    file(STRINGS "${plan_dir}/${target}.plan" plan)
    set(ordered "")
    foreach(line ${plan})
      string(REGEX MATCH "^([0-9]+)\t(.*)$" entry "${line}")
      set_source_files_properties("${CMAKE_MATCH_2}" PROPERTIES UNITY_GROUP "${target}_${CMAKE_MATCH_1}")
      list(APPEND ordered "${CMAKE_MATCH_2}")
    endforeach()
    set(others "")
    foreach(source ${sources})
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${source_dir}" NORMALIZE OUTPUT_VARIABLE path)
      if(NOT path IN_LIST ordered)
        list(APPEND others "${source}")
      endif()
    endforeach()
    set_property(TARGET ${target} PROPERTY SOURCES ${others} ${ordered})
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
    # GCC warns of a type in an anonymous namespace inside a template
    # instance only where the file is not the one compiled, as in a batch.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
  if(VESSA_PRECOMPILED_HEADERS AND ARG_HEADERS)
    target_precompile_headers(${target} PRIVATE ${ARG_HEADERS})
  endif()
endfunction()

# vessa_test_optimization(<target>)
# A suite's own sources, mostly the code its assertions expand to, are
# compiled unoptimized: optimizing them was half of a cold build and bought
# nothing. What they test keeps the build's optimization.
function(vessa_test_optimization target)
  if(VESSA_OPTIMIZE_TESTS)
    return()
  endif()
  target_compile_options(${target} PRIVATE -O0)
endfunction()

# vessa_include_root(<target> <PUBLIC|PRIVATE|INTERFACE> <name> <source-dir> [ROOT <key>])
# Makes `#include "<name>/..."` resolve for the target (and, unless PRIVATE,
# whatever links it) and for nothing else: the include directory holds one
# link named <name>, so a layer cannot reach a header of a layer it does not
# link. ROOT tells apart two links of one name (a layer and its tests).
function(vessa_include_root target scope name source_dir)
  cmake_parse_arguments(ARG "" "ROOT" "" ${ARGN})
  if(NOT ARG_ROOT)
    set(ARG_ROOT ${name})
  endif()
  set(root "${CMAKE_BINARY_DIR}/include_roots/${ARG_ROOT}")
  file(MAKE_DIRECTORY "${root}")
  file(CREATE_LINK "${source_dir}" "${root}/${name}" SYMBOLIC)
  target_include_directories(${target} ${scope} "${root}")
endfunction()

# vessa_layer(<target> DIR <dir> [DEPS <targets...>] [PCH <headers...>])
# Sources are globbed so that adding a file needs no edit here. DEPS names
# the layers below this one; only their headers are reachable. PCH lists
# what nearly every file of the layer includes.
function(vessa_layer target)
  cmake_parse_arguments(ARG "" "DIR" "DEPS;PCH" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       "${ARG_DIR}/*.cpp" "${ARG_DIR}/*.cc")
  if(sources)
    add_library(${target} STATIC ${sources})
    target_compile_options(${target} PRIVATE ${VESSA_WARNINGS})
    vessa_include_root(${target} PUBLIC ${ARG_DIR} "${VESSA_APP_ROOT}/${ARG_DIR}")
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
    vessa_compile_cost(${target} HEADERS ${ARG_PCH})
  else()
    add_library(${target} INTERFACE)
    vessa_include_root(${target} INTERFACE ${ARG_DIR} "${VESSA_APP_ROOT}/${ARG_DIR}")
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# vessa_test_suite(<name> DIR <dir> DEPS <targets...> [PCH <headers...>])
# One executable per test folder keeps link time low.
function(vessa_test_suite name)
  cmake_parse_arguments(ARG "" "DIR" "DEPS;LABELS;PCH" ${ARGN})
  if(name IN_LIST VESSA_SUITES_ELSEWHERE)
    return()
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${ARG_DIR}/*_test.cpp")
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_compile_options(${name} PRIVATE ${VESSA_WARNINGS})
  # The suite's own helpers, written like the layer's headers ("database/...").
  get_filename_component(folder "${ARG_DIR}" NAME)
  vessa_include_root(${name} PRIVATE ${folder} "${ARG_DIR}" ROOT tests_${folder})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} vessa_test_support GTest::gtest GTest::gmock)
  vessa_compile_cost(${name} HEADERS ${ARG_PCH} <gtest/gtest.h> <gmock/gmock.h>)
  vessa_test_optimization(${name})
  vessa_discover_test_suites(${name} LABELS "${ARG_LABELS}" TIMEOUT 300)
endfunction()

# vessa_discover_test_suites(<target> [LABELS <labels...>] [TIMEOUT <seconds>])
# One ctest test per test suite rather than per test: a test process's start
# (loading the program, GTK and its fonts in the view tests) costs more than
# most tests, and over three thousand of them were most of what ctest spent.
# A failing suite's output names the failing tests.
function(vessa_discover_test_suites target)
  cmake_parse_arguments(ARG "" "TIMEOUT" "LABELS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(program [==[$<TARGET_FILE:${target}>]==])
set(name [==[${target}]==])
set(list_file [==[${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.txt]==])
set(labels [==[${ARG_LABELS}]==])
set(timeout [==[${ARG_TIMEOUT}]==])
set(working_dir [==[${CMAKE_CURRENT_BINARY_DIR}]==])
include([==[${VESSA_TEST_SUITES_SCRIPT}]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

# Fails the configure step when a GTK-free target reaches GTK through any
# dependency, so the boundary cannot erode one link line at a time.
function(vessa_assert_gtk_free target)
  set(pending ${target})
  set(seen "")
  while(pending)
    list(POP_FRONT pending current)
    if(current IN_LIST seen OR NOT TARGET ${current})
      continue()
    endif()
    list(APPEND seen ${current})
    if(current STREQUAL "PkgConfig::GTKMM" OR current STREQUAL "vessa_ui")
      message(FATAL_ERROR "${target} must stay GTK-free but depends on ${current}")
    endif()
    get_target_property(links ${current} INTERFACE_LINK_LIBRARIES)
    if(links)
      list(APPEND pending ${links})
    endif()
    get_target_property(type ${current} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(private_links ${current} LINK_LIBRARIES)
      if(private_links)
        list(APPEND pending ${private_links})
      endif()
    endif()
  endwhile()
endfunction()

# vessa_message_catalogue(<target>)
# The message catalogue is generated from the message files at build time;
# a table that lacks a message or breaks a template fails the build. The
# catalogue links ICU's formatting half (plural rules and decimal formats).
function(vessa_message_catalogue target)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  find_package(ICU 72 REQUIRED COMPONENTS uc i18n)
  set(messages_dir "${VESSA_APP_ROOT}/l10n/messages")
  set(out_dir "${CMAKE_BINARY_DIR}/generated_l10n")
  file(GLOB inputs CONFIGURE_DEPENDS "${messages_dir}/*.json" "${messages_dir}/gen_catalogue.py")
  execute_process(
    COMMAND "${Python3_EXECUTABLE}" "${messages_dir}/gen_catalogue.py" --messages "${messages_dir}"
            --out "${out_dir}" --list-outputs
    OUTPUT_VARIABLE outputs OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE status ERROR_VARIABLE error)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "message catalogue: ${error}")
  endif()
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND "${Python3_EXECUTABLE}" "${messages_dir}/gen_catalogue.py" --messages "${messages_dir}" --out "${out_dir}"
    DEPENDS ${inputs}
    COMMENT "Generating the message catalogue")
  target_sources(${target} PRIVATE ${outputs})
  target_include_directories(${target} PUBLIC "${out_dir}")
  target_link_libraries(${target} PRIVATE ICU::uc ICU::i18n)
endfunction()

# vessa_kit_icon_code_points(<target> <table>)
# The kit names its glyphs as the Material Icons font does; their code points
# are read from the font package's own table, so a name the font lacks is a
# build error that lists it rather than a blank square on screen.
function(vessa_kit_icon_code_points target table)
  set(font_table "/usr/share/fonts-material-design-icons-iconfont/scss/_variables.scss")
  if(NOT EXISTS "${font_table}")
    message(FATAL_ERROR "kit icons: ${font_table} is missing; install fonts-material-design-icons-iconfont")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${table}" "${font_table}")
  file(READ "${font_table}" font_text)
  file(STRINGS "${table}" lines REGEX "^KIT_ICON\\(")
  set(points "")
  set(missing "")
  foreach(line ${lines})
    string(REGEX REPLACE "^KIT_ICON\\([^,]*, *\"([^\"]*)\"\\).*" "\\1" glyph "${line}")
    string(REGEX MATCH "\n[ \t]*\"${glyph}\": ([0-9a-f]+)," found "${font_text}")
    if(found)
      string(APPEND points "    0x${CMAKE_MATCH_1},\n")
    else()
      list(APPEND missing "${glyph}")
    endif()
  endforeach()
  if(missing)
    message(FATAL_ERROR "kit icons: the Material Icons font has no glyph named: ${missing}")
  endif()
  set(out "${CMAKE_BINARY_DIR}/generated_kit")
  file(CONFIGURE OUTPUT "${out}/kit_icon_code_points.h" CONTENT
"#pragma once\n// Generated from state/kit/kit_icons.def and the font's code point table.\ninline constexpr char32_t kitIconCodePoints[] = {\n${points}};\n")
  target_include_directories(${target} PRIVATE "${out}")
endfunction()
