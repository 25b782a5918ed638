cmake_minimum_required(VERSION 3.25)
# torvane-host as a user runs it: arguments, standard input, and libraries
# it cannot use.
include(${CMAKE_CURRENT_LIST_DIR}/emulated_process.cmake)
string(REPLACE "|" ";" emulator "${EMULATOR}")
file(MAKE_DIRECTORY ${WORK})

function(run_host name status)
  cmake_parse_arguments(RUN "" "INPUT;EXPECT_FILE;EXPECT_OUT;MATCH_OUT;EXPECT_ERR" "ARGS" ${ARGN})
  set(input_option)
  if(RUN_INPUT)
    set(input_option INPUT_FILE ${RUN_INPUT})
  endif()
  torvane_execute_process(COMMAND ${emulator} ${HOST} ${RUN_ARGS}
    ${input_option}
    OUTPUT_FILE ${WORK}/${name}.out ERROR_VARIABLE err RESULT_VARIABLE actual)
  file(READ ${WORK}/${name}.out out)
  if(NOT actual STREQUAL status)
    message(SEND_ERROR "${name}: exit status ${actual}, expected ${status}\n${err}")
  endif()
  if(RUN_EXPECT_FILE)
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/${name}.out
      ${RUN_EXPECT_FILE} RESULT_VARIABLE differs)
    if(differs)
      message(SEND_ERROR "${name}: output differs from ${RUN_EXPECT_FILE}:\n${out}")
    endif()
  endif()
  if(DEFINED RUN_EXPECT_OUT AND NOT out STREQUAL RUN_EXPECT_OUT)
    message(SEND_ERROR "${name}: output\n${out}\nexpected\n${RUN_EXPECT_OUT}")
  endif()
  if(RUN_MATCH_OUT AND NOT out MATCHES "${RUN_MATCH_OUT}")
    message(SEND_ERROR "${name}: output\n${out}\ndoes not match ${RUN_MATCH_OUT}")
  endif()
  if(RUN_EXPECT_ERR AND NOT err MATCHES "${RUN_EXPECT_ERR}")
    message(SEND_ERROR "${name}: standard error\n${err}\ndoes not match ${RUN_EXPECT_ERR}")
  endif()
endfunction()

run_host(arguments 0 ARGS T5 C0 ST0012 X10 EXPECT_FILE ${DATA}/arguments.expected)
run_host(info 0 ARGS --info EXPECT_OUT "version\t1.0 (0x0100)\nplc-id\t21\n")
string(REPLACE "." "\\." release "${RELEASE}")
run_host(version 0 ARGS --version
  MATCH_OUT "^torvane-host ${release}\nlibrary\t[^\n]+\nversion\t1\\.0 \\(0x0100\\)\nplc-id\t21\n$")
run_host(help 0 ARGS --help MATCH_OUT "--check[^\n]*\n.*--version")
run_host(standard_input 1 INPUT ${DATA}/operands.txt EXPECT_FILE ${DATA}/operands.expected
  EXPECT_ERR "line 3: not valid UTF-8 text; skipped\n.*line 4: not valid UTF-8 text; skipped\n.*line 9: not valid UTF-8 text; skipped\n.*line 10: not valid UTF-8 text; skipped\n")
run_host(options_end 0 ARGS -- --info EXPECT_OUT "--info\t0\n")
run_host(missing_library 2 ARGS --library ${WORK}/missing-library T5 EXPECT_OUT ""
  EXPECT_ERR "missing-library")
run_host(library_without_exports 2 ARGS --library ${NO_EXPORTS} T5 EXPECT_OUT ""
  EXPECT_ERR "has no export DllFilterGetVersion")

# Each option that takes a value, given last without it: refused, saying
# so, before anything runs.
foreach(option --library --report --report-in --sbom --release)
  string(REPLACE "-" "" label "${option}")
  run_host(no_value_${label} 2 ARGS --check ${option} EXPECT_OUT ""
    EXPECT_ERR "^torvane-host: ${option} needs a value; see torvane-host --help\n$")
endforeach()
# Command lines the tool does not take: unknown, repeated and conflicting
# options, and operands given to another mode; each refused in one line
# naming what is wrong, before anything runs. Each case: a label, the
# arguments joined by ",", the words.
foreach(case
    "unknown|--check,--bogus|unknown option --bogus"
    "library_twice|--library,a,--library,b,T5|--library given twice"
    "sbom_twice|--check,--sbom,a,--sbom,b|--sbom given twice"
    "check_twice|--check,--check|--check given twice"
    "check_info|--check,--info|--check and --info cannot go together"
    "summary_check|--summary,${WORK},--report,${WORK}/s,--check|--summary and --check cannot go together"
    "summary_library|--summary,${WORK},--report,${WORK}/s,--library,a|--library does not go with --summary"
    "summary_sbom|--summary,${WORK},--report,${WORK}/s,--sbom,a|--sbom does not go with --summary"
    "summary_no_report|--summary,${WORK}|--summary needs --report FILE"
    "sbom_info|--info,--sbom,a|--sbom goes with --check"
    "value_an_option|--check,--report,--help|--report needs a value"
    "value_another_option|--check,--sbom,--report-in,a|--sbom needs a value"
    "report_alone|--report,${WORK}/r,T5|--report goes with --check or --summary"
    "release_check|--check,--release,a|--release goes with --summary"
    "operand_info|--info,T5|operand T5 given with --info"
    "host_folder_alone|--host-folder,a|--other-package and --other-package-folder go together"
    "host_folder_check|--host-folder,a,--check|--host-folder and --check cannot go together"
    "list_alone|--list|--list goes with --check alone"
    "list_library|--check,--list,--library,a|--list goes with --check alone"
    "list_report|--check,--report,${WORK}/r,--list|--list goes with --check alone"
    "list_twice|--check,--list,--list|--list given twice")
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 label)
  list(GET case 1 arguments)
  list(GET case 2 words)
  string(REPLACE "," ";" arguments "${arguments}")
  string(REGEX REPLACE "([][+.*?()^$\\])" "\\\\\\1" words "${words}")
  run_host(refused_${label} 2 ARGS ${arguments} EXPECT_OUT ""
    EXPECT_ERR "^torvane-host: ${words}[^\n]*; see torvane-host --help\n$")
endforeach()
# --host-folder: the folder a package would install into against the other
# architecture's package's, by identity, before anything is installed;
# refused in one line naming both where it is the same folder, however
# spelled; a folder not yet made is none. Each case: a label, the folder,
# the exit status.
file(MAKE_DIRECTORY "${WORK}/host folder/Filter" "${WORK}/host folder/Elsewhere")
foreach(case "same|${WORK}/host folder/./Filter|1" "another|${WORK}/host folder/Elsewhere|0"
    "not_yet_made|${WORK}/host folder/New/Filter|0")
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 label)
  list(GET case 1 folder)
  list(GET case 2 status)
  set(line "^$")
  if(status)
    string(REGEX REPLACE "([][+.*?()^$\\])" "\\\\\\1" named "${folder}")
    set(line "^torvane-host: Torvane 9\\.9\\.9 \\(32-bit\\) is installed in [^\n]*Filter, the same folder as ${named}, which this package, Torvane [^\n]*, would take over; [^\n]*\n$")
  endif()
  run_host(host_folder_${label} ${status} ARGS --host-folder "${folder}" --other-package
    "Torvane 9.9.9 (32-bit)" --other-package-folder "${WORK}/host folder/Filter" EXPECT_OUT ""
    EXPECT_ERR "${line}")
endforeach()

run_host(summary_no_folder 2 ARGS --summary --report ${WORK}/summary EXPECT_OUT ""
  EXPECT_ERR "^torvane-host: --summary takes folders")
