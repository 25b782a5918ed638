cmake_minimum_required(VERSION 3.25)
# torvane-host --check --report: the record of the library as a site files
# it, checked by check_record.py (the schema, the hashes, the page); of a
# stand-in with a planted fault; and the records that cannot be written,
# each with exit status 2, one line and no file.
include(${CMAKE_CURRENT_LIST_DIR}/emulated_process.cmake)
string(REPLACE "|" ";" emulator "${EMULATOR}")
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

# The folder's name holds what the page must escape; a Windows file name
# cannot hold < > or ".
if(WINDOWS)
  set(odd "&x' Prüf")
  set(status "\"unsigned\"")
else()
  set(odd "<b>&\"x'")
  set(status "\"not-applicable\"")
endif()
set(folder "${WORK}/${odd}")
file(MAKE_DIRECTORY "${folder}")
get_filename_component(name "${LIBRARY}" NAME)
file(COPY_FILE "${LIBRARY}" "${folder}/${name}")
set(library "${folder}/${name}")

function(run_host label expected_status)
  torvane_execute_process(COMMAND ${emulator} ${HOST} --check ${ARGN} TIMEOUT 300
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE actual)
  if(NOT actual STREQUAL expected_status)
    message(SEND_ERROR "${label}: exit status ${actual}, not ${expected_status}\n${out}${err}")
  endif()
  set(err "${err}" PARENT_SCOPE)
endfunction()

function(check_record label base file)
  execute_process(COMMAND ${PYTHON} ${CHECKER} check ${base} --schema ${SCHEMA} --file ${file}
    ${ARGN} RESULT_VARIABLE failed ERROR_VARIABLE why)
  if(failed)
    message(SEND_ERROR "${label}: ${why}")
  else()
    message(STATUS "${label}: the record holds")
  endif()
endfunction()

# Bills of materials: one that lists the library, one that lists another
# file under its name.
execute_process(COMMAND ${PYTHON} ${CHECKER} bill ${WORK}/listing.cdx.json "${library}=bin/${name}"
  COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${PYTHON} ${CHECKER} bill ${WORK}/other.cdx.json "${HOST}=bin/${name}"
  COMMAND_ERROR_IS_FATAL ANY)

# The library, two records at once, against the bill that lists it.
run_host("the library" 0 --library "${library}" --report "${folder}/record"
  --report ${WORK}/second --sbom ${WORK}/listing.cdx.json)
set(shows --page-shows "${odd}")
if(PRINT)
  list(APPEND shows --pdf)
endif()
check_record("the library" "${folder}/record" "${library}" ${shows}
  --expect "verdict=\"pass\"" --expect "library.signature.status=${status}"
  --expect library.release.listed=true --expect library.interface_version=256
  --expect library.plc_id=21)
check_record("the second record" ${WORK}/second "${library}" --expect library.release.listed=true)

# Against a bill that lists another file under the library's name; and
# with no bill at all.
run_host("another file listed" 0 --library "${library}" --report ${WORK}/other
  --sbom ${WORK}/other.cdx.json)
check_record("another file listed" ${WORK}/other "${library}"
  --expect library.release.listed=false)
run_host("no bill" 0 --library "${library}" --report ${WORK}/alone)
check_record("no bill" ${WORK}/alone "${library}" --expect library.release.listed=null
  --expect library.release.sbom=null)

# A Linux file name may hold bytes that are no UTF-8: the record stays
# readable, with U+FFFD for the byte and every other letter as it is.
if(NOT WINDOWS)
  string(ASCII 255 byte)
  file(MAKE_DIRECTORY "${WORK}/Prüf, not UTF-8 ${byte}")
  file(COPY_FILE "${LIBRARY}" "${WORK}/Prüf, not UTF-8 ${byte}/${name}")
  run_host("a name that is no UTF-8" 0 --library "${WORK}/Prüf, not UTF-8 ${byte}/${name}"
    --report ${WORK}/bytes)
  check_record("a name that is no UTF-8" ${WORK}/bytes "${WORK}/Prüf, not UTF-8 ${byte}/${name}"
    --expect "library.path=\"${WORK}/Prüf, not UTF-8 \\ufffd/${name}\"")
endif()

# A stand-in that answers the wrong version.
if(STANDIN)
  run_host("wrong version" 1 --library ${STANDIN} --report ${WORK}/failing)
  check_record("wrong version" ${WORK}/failing ${STANDIN} --failing "version"
    --expect "verdict=\"fail\"")
endif()

# Records that cannot be written, and a bill that cannot be read: told
# before the check runs; a record whose place a folder takes, after it.
file(MAKE_DIRECTORY ${WORK}/taken.json)
foreach(case "no such folder=${WORK}/none/record" "a folder no one can write to=/proc/record"
    "a folder in the record's place=${WORK}/taken"
    "no such bill=${WORK}/unwritten|--sbom|${WORK}/none.cdx.json")
  string(REGEX MATCH "^([^=]+)=(.*)$" ignored "${case}")
  set(label "${CMAKE_MATCH_1}")
  string(REPLACE "|" ";" arguments "${CMAKE_MATCH_2}")
  list(GET arguments 0 base)
  run_host("${label}" 2 --library "${library}" --report ${arguments})
  string(REGEX MATCHALL "\n" lines "${err}")
  list(LENGTH lines count)
  if(NOT count EQUAL 1 OR NOT err MATCHES "^torvane-host: cannot (write the record|read the bill)")
    message(SEND_ERROR "${label}: not one line that says why:\n${err}")
  endif()
  foreach(left "${base}.json" "${base}.html" "${base}.json.part" "${base}.html.part")
    if(EXISTS "${left}" AND NOT IS_DIRECTORY "${left}")
      message(SEND_ERROR "${label}: ${left} was left")
    endif()
  endforeach()
  message(STATUS "${label}: exit status 2, ${err}")
endforeach()
