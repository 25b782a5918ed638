cmake_minimum_required(VERSION 3.25)
# What the check at install does, run elevated as Wine runs everything: a
# library in a folder everyone may change is not loaded unless the bill
# beside the tool lists it, and the check and its record say why; a library
# no one else may change is loaded (the marker library writes FILE.loaded
# when it is). The host's copy (--host-copy) of the same bytes is in place,
# one of other bytes fails the check; the record says which. The record
# folder: a file or a link on its path is refused, missing folders made.
include(${CMAKE_CURRENT_LIST_DIR}/emulated_process.cmake)
string(REPLACE "|" ";" emulator "${EMULATOR}")
file(REMOVE_RECURSE ${WORK})
set(open "${WORK}/open to all")
set(closed "${WORK}/closed")
set(tool "${WORK}/tool")
# Wine gives everyone write access to what the Unix mode lets others write.
file(MAKE_DIRECTORY "${open}" "${closed}" "${tool}/bin" "${tool}/share/doc/Torvane")
file(CHMOD "${open}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_WRITE
  GROUP_EXECUTE WORLD_READ WORLD_WRITE WORLD_EXECUTE)
foreach(folder "${open}" "${closed}")
  file(COPY_FILE "${MARKER}" "${folder}/marker.dll")
  file(COPY_FILE "${LIBRARY}" "${folder}/Torvane.dll")
endforeach()
file(COPY_FILE "${HOST}" "${tool}/bin/torvane-host.exe")
# The tool's own bill lists the library, not the marker.
execute_process(COMMAND ${PYTHON} ${CHECKER} bill "${tool}/share/doc/Torvane/sbom.cdx.json"
  "${LIBRARY}=bin/Torvane.dll" COMMAND_ERROR_IS_FATAL ANY)
set(refused "not loaded, as this tool runs elevated and [^\n]*may change [^\n]*open to all")

macro(expect_output label pattern)
  if(NOT "${out}${err}" MATCHES "${pattern}")
    message(SEND_ERROR "${label}: the output does not match \"${pattern}\":\n${out}${err}")
  endif()
endmacro()

# The marker, which no bill lists, in the open folder: not loaded.
torvane_run("unlisted, open" 1 ${emulator} ${HOST} --check --library "${open}/marker.dll"
  --report "${WORK}/refused")
expect_output("unlisted, open" "(^|\n)FAIL  load the library: ${refused}")
# Its line names the three ways out, the last as the command that takes
# everyone's right to change the folder (Wine's account for the mode's
# others).
expect_output("unlisted, open" "${refused}; there is no bill beside the tool to find it in: run the tool not elevated; or put the release's bill [^\n]*, and the library is loaded only if it is the released file; or take from others the right to change it: icacls \"[^\n]*open to all\" /inheritance:d /grant:r \".S-1-1-0:.OI..CI.RX\"\n")
if(EXISTS "${open}/marker.dll.loaded")
  message(SEND_ERROR "unlisted, open: the marker library was loaded")
endif()
execute_process(COMMAND ${PYTHON} ${CHECKER} check "${WORK}/refused" --schema ${SCHEMA}
  --failing "load the library" RESULT_VARIABLE failed ERROR_VARIABLE why)
if(failed)
  message(SEND_ERROR "unlisted, open: the record: ${why}")
endif()
file(READ "${WORK}/refused.json" record)
if(NOT record MATCHES "not loaded, as this tool runs elevated")
  message(SEND_ERROR "unlisted, open: the record does not say why")
endif()
# Matching operands loads nothing either.
torvane_run("operands, open" 2 ${emulator} ${HOST} --library "${open}/Torvane.dll" T5)
expect_output("operands, open" "${refused}")
# The same tool, with a bill beside it that lists the library: loaded, and
# its check passes; the marker is still refused.
torvane_run("listed, open" 0 ${emulator} "${tool}/bin/torvane-host.exe" --check
  --library "${open}/Torvane.dll")
torvane_run("unlisted, open, bill" 1 ${emulator} "${tool}/bin/torvane-host.exe" --check
  --library "${open}/marker.dll")
expect_output("unlisted, open, bill" "${refused}[^\n]*; its bytes are not in the bill")
if(EXISTS "${open}/marker.dll.loaded")
  message(SEND_ERROR "unlisted, open, with a bill: the marker library was loaded")
endif()
# In a folder no one else may change, the marker is loaded (its check
# fails: it has no exports).
torvane_run("closed" 1 ${emulator} ${HOST} --check --library "${closed}/marker.dll")
expect_output("closed" "\nFAIL  exports by name")
if(NOT EXISTS "${closed}/marker.dll.loaded")
  message(SEND_ERROR "closed: the marker library was not loaded")
endif()
# A file that is not there is refused before any load: there are no
# bytes to judge.
torvane_run("missing" 1 ${emulator} ${HOST} --check --library "${closed}/none.dll")
expect_output("missing" "(^|\n)FAIL  load the library: not loaded, as this tool runs elevated and cannot read it through a handle that keeps it as it is read: ")
message(STATUS "elevated: a library others may change is loaded only when the bill lists it; a missing one is refused")

# The package's own bytes, as the custom action names them: the file
# checked and the tool itself must hold them.
file(SHA256 "${closed}/Torvane.dll" library_sha256)
file(SHA256 "${HOST}" tool_sha256)
file(SHA256 "${MARKER}" other_sha256)
torvane_run("the package's bytes" 0 ${emulator} ${HOST} --check --library "${closed}/Torvane.dll"
  --library-sha256 ${library_sha256} --tool-sha256 ${tool_sha256})
# Each of the two named with other bytes: the file checked, then the tool.
foreach(case "the library=${other_sha256}=${tool_sha256}=Torvane.dll"
    "the tool=${library_sha256}=${other_sha256}=torvane-host[^\n]*")
  string(REPLACE "=" ";" case "${case}")
  list(GET case 0 which)
  list(GET case 1 given_library)
  list(GET case 2 given_tool)
  list(GET case 3 named)
  torvane_run("other bytes, ${which}" 1 ${emulator} ${HOST} --check --library "${closed}/Torvane.dll"
    --library-sha256 ${given_library} --tool-sha256 ${given_tool})
  expect_output("other bytes, ${which}"
    "\nFAIL  the package's own files hold its bytes, now or after a restart: [^\n]*${named} holds other bytes .SHA-256 [0-9a-f]+. than the package.s .${other_sha256}.")
  if(NOT err MATCHES "(^|\n)torvane-host: [^\n]*${named} holds other bytes")
    message(SEND_ERROR "other bytes, ${which}: not on standard error:\n${err}")
  endif()
endforeach()
message(STATUS "the package's bytes: the check fails where the library checked or the tool holds others")

# The host's copy against the file checked; nothing is pending here for it.
torvane_run("host's copy, the same" 0 ${emulator} ${HOST} --check --library "${closed}/Torvane.dll"
  --host-copy "${open}/Torvane.dll" --report "${WORK}/same")
expect_output("host's copy, the same" "\nhost's copy  [^\n]*open to all.Torvane.dll: in place\n")
torvane_run("host's copy, another" 1 ${emulator} ${HOST} --check --library "${closed}/Torvane.dll"
  --host-copy "${open}/marker.dll" --report "${WORK}/another")
expect_output("host's copy, another"
  "FAIL  the host's copy holds the bytes checked, now or after a restart: [^\n]*marker.dll holds other bytes [^\n]*, and no replacement of it is pending\n")
foreach(case "same=in place=pass" "another=differs=fail")
  string(REPLACE "=" ";" case "${case}")
  list(GET case 0 base)
  list(GET case 1 placement)
  list(GET case 2 verdict)
  execute_process(COMMAND ${PYTHON} ${CHECKER} check "${WORK}/${base}" --schema ${SCHEMA}
    --expect "host_copy.placement=\"${placement}\"" --expect "verdict=\"${verdict}\""
    RESULT_VARIABLE failed ERROR_VARIABLE why)
  if(failed)
    message(SEND_ERROR "host's copy, ${base}: the record: ${why}")
  endif()
endforeach()
message(STATUS "the host's copy: in place where it holds the bytes checked, the check fails otherwise")

# The record folder of the elevated tool: a file in a folder's place, a
# link on the path and a folder others may write into are refused with one
# line naming them, before any check runs, and nothing is written through
# the link; missing folders are made.
file(MAKE_DIRECTORY "${WORK}/elsewhere")
file(WRITE "${WORK}/Torvane" "not a folder\n")
file(CREATE_LINK "${WORK}/elsewhere" "${WORK}/linked" SYMBOLIC)
foreach(case "Torvane/records=a file stands where the record folder's path needs a folder"
    "linked/records=a link \\(a junction or a symbolic link\\) stands on the record folder's path"
    "open to all=its permissions let [^\n]* change it, who could put a link in it")
  string(REGEX MATCH "^([^=]+)=(.*)$" ignored "${case}")
  torvane_run("record folder ${CMAKE_MATCH_1}" 2 ${emulator} ${HOST} --check
    --library "${closed}/Torvane.dll" --report-in "${WORK}/${CMAKE_MATCH_1}")
  if(NOT err MATCHES "^torvane-host: cannot write the record: [^\n]*: ${CMAKE_MATCH_2}[^\n]*\n$"
      OR out MATCHES "ok    ")
    message(SEND_ERROR "record folder ${CMAKE_MATCH_1}: not refused in one line before the check:\n${out}${err}")
  endif()
endforeach()
file(GLOB written "${WORK}/elsewhere/*")
if(written)
  message(SEND_ERROR "record folder through a link: ${written} written")
endif()
torvane_run("record folder made" 0 ${emulator} ${HOST} --check --library "${closed}/Torvane.dll"
  --report-in "${WORK}/made/Torvane/records")
file(GLOB made "${WORK}/made/Torvane/records/*.json")
if(NOT made)
  message(SEND_ERROR "record folder made: no record in it")
endif()
message(STATUS "the record folder: a file or a link on its path, or a folder others may write into, refused in one line, missing folders made")
