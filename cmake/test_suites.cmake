# Read by ctest (see vessa_discover_test_suites): adds one test per test
# suite of a test program, named <program>.<suite>, that runs the suite's
# tests in one process. The list is read from the program again only when
# the program is newer than it.
#   program, name, list_file, labels, timeout, working_dir are set by the caller.

if(NOT EXISTS "${program}")
  # Built later or not at all: a test that says so rather than none.
  add_test("${name}_NOT_BUILT" "${program}")
  return()
endif()

if(NOT EXISTS "${list_file}" OR "${program}" IS_NEWER_THAN "${list_file}")
  execute_process(COMMAND "${program}" --gtest_list_tests WORKING_DIRECTORY "${working_dir}"
                  OUTPUT_VARIABLE listed ERROR_VARIABLE errors RESULT_VARIABLE status TIMEOUT 60)
  if(NOT status EQUAL 0)
    add_test("${name}_NOT_LISTED" "${program}" --gtest_list_tests)
    message(WARNING "${program} --gtest_list_tests failed (${status}): ${errors}")
    return()
  endif()
  # A suite line starts in the first column and ends with a dot, perhaps
  # followed by a comment on the type parameter.
  string(REPLACE ";" "," listed "${listed}")
  string(REPLACE "\n" ";" lines "${listed}")
  set(suites "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #][^ ]*)\\.")
      list(APPEND suites "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES suites)
  file(WRITE "${list_file}" "${suites}")
endif()

# A suite all of whose tests skipped reads as skipped. ctest lets a skip
# pattern win over a failed exit, so it must not match once any test failed:
# the output has to end with the list of skipped tests.
set(all_skipped "\\[  PASSED  \\] 0 tests\\.\n\\[  SKIPPED \\] [0-9]+ tests?, listed below:\n(\\[  SKIPPED \\] [^\n]*\n)*$")

# The tests read English texts, whatever the developer's desktop language:
# the locale is pinned to English and GLib's language variables cleared.
set(english "LANG=set:C.UTF-8;LANGUAGE=unset:;LC_ALL=unset:;LC_MESSAGES=unset:")

file(READ "${list_file}" suites)
foreach(suite IN LISTS suites)
  add_test("${name}.${suite}" "${program}" "--gtest_filter=${suite}.*")
  set_tests_properties("${name}.${suite}" PROPERTIES LABELS "${labels}" TIMEOUT "${timeout}"
                       WORKING_DIRECTORY "${working_dir}" SKIP_REGULAR_EXPRESSION "${all_skipped}"
                       ENVIRONMENT_MODIFICATION "${english}")
endforeach()
