cmake_minimum_required(VERSION 3.25)
# torvane-host --check --report: the records of the library as sites file
# them, checked by check_record.py (the schema, the hashes, the page row by
# row), under another time zone than UTC: the library in an odd folder and
# under another name, against bills that list it, that list another file
# and none; a file that is missing and one with malformed PE headers; a
# stand-in with a planted fault; and places that cannot be written, each
# with exit status 2, one line, no check run and nothing new left.
include(${CMAKE_CURRENT_LIST_DIR}/emulated_process.cmake)
string(REPLACE "|" ";" emulator "${EMULATOR}")
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

# The folder's name holds what the page must escape; a Windows file name
# cannot hold < > or ".
if(WINDOWS)
  set(odd "&x' Prüf")
  set(status "\"unsigned\"")
  set(unread_status "\"error\"")
  set(renamed filter21.dll)
  # Wine runs the tool as an administrator: elevated, it loads no file it
  # cannot first read through a handle that keeps it.
  set(missing_reason "not loaded, as this tool runs elevated and cannot read it through a handle")
else()
  set(odd "<b>&\"x'")
  set(status "\"not-applicable\"")
  set(unread_status "\"not-applicable\"")
  set(renamed libfilter21.so)
  set(missing_reason "the library could not be loaded")
endif()
set(folder "${WORK}/${odd}")
file(MAKE_DIRECTORY "${folder}")
get_filename_component(name "${LIBRARY}" NAME)
file(COPY_FILE "${LIBRARY}" "${folder}/${name}")
set(library "${folder}/${name}")

# The record's time is UTC whatever the zone, and lies between this
# script's start and the record's check.
set(ENV{TZ} Asia/Kolkata)
string(TIMESTAMP began "%s" UTC)

macro(run_host label expected_status)
  torvane_run("${label}" ${expected_status} ${emulator} ${HOST} --check ${ARGN})
endmacro()

function(check_record label base)
  execute_process(COMMAND ${PYTHON} ${CHECKER} check ${base} --schema ${SCHEMA} --tool ${HOST}
    --made-since ${began} ${ARGN} RESULT_VARIABLE failed ERROR_VARIABLE why)
  if(failed)
    message(SEND_ERROR "${label}: ${why}")
  else()
    message(STATUS "${label}: the record holds")
  endif()
endfunction()

# Bills of materials: one that lists the library and the tool as the
# release names them, one that lists another file under the library's name
# and another under the tool's.
get_filename_component(tool "${HOST}" NAME)
execute_process(COMMAND ${PYTHON} ${CHECKER} bill ${WORK}/listing.cdx.json "${library}=bin/${name}"
  "${HOST}=bin/${tool}" --version 1.0.0 --commit 0123abc --platform plant
  COMMAND_ERROR_IS_FATAL ANY)
file(SHA256 ${WORK}/listing.cdx.json listing_sha256)
execute_process(COMMAND ${PYTHON} ${CHECKER} bill ${WORK}/other.cdx.json "${HOST}=bin/${name}"
  "${WORK}/listing.cdx.json=bin/${tool}" COMMAND_ERROR_IS_FATAL ANY)

# The library, two records at once, against the bill that lists it.
run_host("the library" 0 --library "${library}" --report "${folder}/record"
  --report ${WORK}/second --sbom ${WORK}/listing.cdx.json)
set(shows --page-shows "${odd}")
if(PRINT)
  list(APPEND shows --pdf)
endif()
check_record("the library" "${folder}/record" --file "${library}" ${shows}
  --expect "verdict=\"pass\"" --expect "library.signature.status=${status}"
  --expect library.release.listed=true --expect "library.release.name=\"bin/${name}\""
  --expect "library.release.match=\"file\"" --expect qualified=true --expect tool.listed=true
  --expect "tool.match=\"file\""
  --expect "library.release.sbom_sha256=\"${listing_sha256}\""
  --expect "library.release.version=\"1.0.0\"" --expect "library.release.commit=\"0123abc\""
  --expect "library.release.platform=\"plant\""
  --expect library.interface_version=256 --expect library.plc_id=21)
if(NOT out MATCHES "\nQUALIFIED: the released file \\(bin/${name} of 1.0.0\\)\n$")
  message(SEND_ERROR "the library: the last line is not that it is qualified:\n${out}")
endif()
check_record("the second record" ${WORK}/second --file "${library}"
  --expect library.release.listed=true)

# The library under a name a host requires, and, where names ignore case,
# in other letters: listed by its digest all the same.
set(names "${renamed}")
if(WINDOWS)
  string(TOLOWER "${name}" lower)
  list(APPEND names "${lower}")
endif()
file(COPY_FILE "${LIBRARY}" "${folder}/${renamed}")
foreach(other IN LISTS names)
  run_host("named ${other}" 0 --library "${folder}/${other}" --report ${WORK}/named
    --sbom ${WORK}/listing.cdx.json)
  check_record("named ${other}" ${WORK}/named --file "${folder}/${renamed}"
    --expect library.release.listed=true --expect "library.release.name=\"bin/${name}\"")
endforeach()

# Against a bill that lists another file under the library's name, and
# another as the tool: not qualified, and, the bill named, exit status 1;
# with no bill at all, not compared.
run_host("another file listed" 1 --library "${library}" --report ${WORK}/other
  --sbom ${WORK}/other.cdx.json)
check_record("another file listed" ${WORK}/other --file "${library}"
  --expect library.release.listed=false --expect library.release.name=null
  --expect "library.release.match=\"none\"" --expect qualified=false --expect tool.listed=false)
if(NOT out MATCHES "\nNOT QUALIFIED: not a file of the release\n$")
  message(SEND_ERROR "another file listed: the last line is not that it is not qualified:\n${out}")
endif()
run_host("no bill" 0 --library "${library}" --report ${WORK}/alone)
check_record("no bill" ${WORK}/alone --file "${library}" --expect qualified=null
  --reason "library.release.listed=not compared" --reason "library.release.sbom=no bill"
  --reason "tool.listed=not compared")

# The library's bytes with one bit of the PE checksum flipped (another
# byte where the file is no PE file): another SHA-256, and so never the
# released file; a PE file's Authenticode digest, which leaves the checksum
# out, is the released code's, but unsigned it is not qualified. Without a
# record, the bill named, the same exit status.
set(flip [=[
import sys
data = bytearray(open(sys.argv[1], "rb").read())
if data[:2] == b"MZ":
    data[int.from_bytes(data[0x3C:0x40], "little") + 24 + 64] ^= 1
else:
    data[-1] ^= 1
open(sys.argv[2], "wb").write(data)
]=])
execute_process(COMMAND ${PYTHON} -c "${flip}" "${library}" "${folder}/flipped-${name}"
  COMMAND_ERROR_IS_FATAL ANY)
set(flipped_match "\"none\"")
if(WINDOWS)
  set(flipped_match "\"code\"")
endif()
run_host("a flipped checksum" 1 --library "${folder}/flipped-${name}" --report ${WORK}/flipped
  --sbom ${WORK}/listing.cdx.json)
check_record("a flipped checksum" ${WORK}/flipped --file "${folder}/flipped-${name}"
  --expect library.release.listed=false --expect library.release.match=${flipped_match}
  --expect qualified=false)
run_host("a flipped checksum, no record" 1 --library "${folder}/flipped-${name}"
  --sbom ${WORK}/listing.cdx.json)
if(NOT out MATCHES "\nNOT QUALIFIED: [^\n]*\n$")
  message(SEND_ERROR "a flipped checksum, no record: not said so last:\n${out}")
endif()

# The tool judged as the library: against a bill that lists the tool's
# bytes with one bit flipped, the released tool's code where it is a PE
# file, but unsigned not the release's tool; the released library checked
# by it is then not qualified either, the last line naming the tool.
execute_process(COMMAND ${PYTHON} -c "${flip}" "${HOST}" "${WORK}/flipped-${tool}"
  COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${PYTHON} ${CHECKER} bill ${WORK}/tool-flipped.cdx.json
  "${library}=bin/${name}" "${WORK}/flipped-${tool}=bin/${tool}" COMMAND_ERROR_IS_FATAL ANY)
run_host("the tool's checksum flipped" 1 --library "${library}" --report ${WORK}/tool-flipped
  --sbom ${WORK}/tool-flipped.cdx.json)
check_record("the tool's checksum flipped" ${WORK}/tool-flipped --file "${library}"
  --expect tool.match=${flipped_match} --expect tool.listed=false
  --expect "tool.signature.status=${status}" --expect library.release.listed=true
  --expect qualified=false)
if(NOT out MATCHES "\nNOT QUALIFIED: the tool that checked it, [^\n]*${tool}, is not the release's: [^\n]*\n$")
  message(SEND_ERROR "the tool's checksum flipped: the last line does not name the tool:\n${out}")
endif()

# Checks at once into one folder, the library and a stand-in in turn, as
# many PCs file into one share: a pair each, each page its JSON's.
set(together 8)
if(WINDOWS)
  set(together 3)
endif()
set(libraries "${library}")
if(STANDIN)
  list(APPEND libraries ${STANDIN})
endif()
execute_process(COMMAND ${PYTHON} ${CHECKER} at-once ${WORK}/together ${together} ${libraries}
  --hang-seconds ${HANG_SECONDS} -- ${emulator} ${HOST} --check --report-in ${WORK}/together
  RESULT_VARIABLE failed ERROR_VARIABLE why)
if(failed)
  message(SEND_ERROR "checks at once: ${why}")
endif()

if(WINDOWS)
  # A path past 260 characters: the file found, checked and described,
  # its record written beside it.
  string(REPEAT "long folder " 5 part)
  set(long "${WORK}/${part}/${part}/${part}/${part}/${part}")
  file(MAKE_DIRECTORY "${long}")
  file(COPY_FILE "${LIBRARY}" "${long}/${name}")
  run_host("a path past 260 characters" 0 --library "${long}/${name}" --report "${long}/record")
  check_record("a path past 260 characters" "${long}/record" --file "${long}/${name}"
    --expect "library.file_version=\"${RELEASE}.0\"")
  # A path typed in other letters and through . and ..: recorded as the
  # disk holds it, beside the path as given.
  file(MAKE_DIRECTORY "${WORK}/Canon")
  file(COPY_FILE "${LIBRARY}" "${WORK}/Canon/${name}")
  string(TOUPPER "${name}" upper)
  run_host("a path not canonical" 0 --library "${WORK}/CANON/../CANON/./${upper}"
    --report ${WORK}/canon)
  check_record("a path not canonical" ${WORK}/canon --file "${WORK}/Canon/${name}"
    --expect "library.given_path=\"${WORK}/CANON/../CANON/./${upper}\"")
  execute_process(COMMAND ${PYTHON} -c "import json,sys; p=json.load(open(sys.argv[1]))['library']['path']; sys.exit(not p.endswith(chr(92) + 'Canon' + chr(92) + '${name}') or '.' + chr(92) in p)"
    ${WORK}/canon.json RESULT_VARIABLE canon_failed)
  if(canon_failed)
    message(SEND_ERROR "a path not canonical: library.path is not as the disk holds it")
  endif()
endif()

# A file that is not there, and one whose PE headers are cut short (MZ, the
# PE signature and the COFF header, 88 bytes): each fails its check, and
# the record says what it could not see, comparing nothing.
file(WRITE ${WORK}/short.dll "MZ")
execute_process(COMMAND ${PYTHON} -c
  "import sys; open(sys.argv[1], 'wb').write(b'MZ' + bytes(58) + bytes([64, 0, 0, 0]) + b'PE' + bytes(22))"
  ${WORK}/short.dll COMMAND_ERROR_IS_FATAL ANY)
run_host("a missing file" 1 --library ${WORK}/none/${name} --report ${WORK}/missing
  --sbom ${WORK}/listing.cdx.json)
check_record("a missing file" ${WORK}/missing --failing "load the library"
  --expect "library.signature.status=${unread_status}" --expect library.size=null
  --reason "library.sha256=the file could not be read"
  --reason "library.authenticode_sha256=the file could not be read"
  --reason "library.release.listed=not compared" --reason "library.interface_version=${missing_reason}")
# A missing file named relative to the working folder: its full path,
# and the path as given beside it.
run_host("a missing file, relative" 1 --library none/${name} --report ${WORK}/relative
  WORKING_DIRECTORY ${WORK})
check_record("a missing file, relative" ${WORK}/relative --failing "load the library"
  --expect "library.given_path=\"none/${name}\"" --reason "library.loaded_path=${missing_reason}")
execute_process(COMMAND ${PYTHON} -c "import json,sys; p=json.load(open(sys.argv[1]))['library']['path']; sys.exit(not (p.replace(chr(92), '/').endswith('/check_report/none/${name}') and len(p) > len('none/${name}')))"
  ${WORK}/relative.json RESULT_VARIABLE relative_failed)
if(relative_failed)
  message(SEND_ERROR "a missing file, relative: library.path is not its full path")
endif()
run_host("malformed PE headers" 1 --library ${WORK}/short.dll --report ${WORK}/short
  --sbom ${WORK}/listing.cdx.json)
check_record("malformed PE headers" ${WORK}/short --file ${WORK}/short.dll
  --failing "load the library" --reason "library.authenticode_sha256=malformed PE headers"
  --reason "library.file_version=malformed PE headers"
  --expect library.release.listed=false --expect "library.release.match=\"none\"")

if(NOT WINDOWS)
  # A Linux file name may hold bytes that are no UTF-8: the record stays
  # readable, with U+FFFD for the byte and every other letter as it is.
  string(ASCII 255 byte)
  file(MAKE_DIRECTORY "${WORK}/Prüf, not UTF-8 ${byte}")
  file(COPY_FILE "${LIBRARY}" "${WORK}/Prüf, not UTF-8 ${byte}/${name}")
  run_host("a name that is no UTF-8" 0 --library "${WORK}/Prüf, not UTF-8 ${byte}/${name}"
    --report ${WORK}/bytes)
  check_record("a name that is no UTF-8" ${WORK}/bytes
    --file "${WORK}/Prüf, not UTF-8 ${byte}/${name}"
    --expect "library.path=\"${WORK}/Prüf, not UTF-8 \\ufffd/${name}\"" --expect library.path_replaced=true)
  # ... or a line break and other control characters: JSON escapes them,
  # the page shows them as text.
  string(ASCII 1 27 control)
  set(broken "${WORK}/line\nbreak ${control}")
  file(MAKE_DIRECTORY "${broken}")
  file(COPY_FILE "${LIBRARY}" "${broken}/${name}")
  run_host("control characters in the path" 0 --library "${broken}/${name}" --report ${WORK}/broken)
  check_record("control characters in the path" ${WORK}/broken --file "${broken}/${name}"
    --expect "library.path=\"${WORK}/line\\nbreak \\u0001\\u001b/${name}\"")
  # The console's line keeps to one line, its controls shown escaped.
  if(NOT out MATCHES "\nPASS  [^\n]*/line\\\\x0Abreak \\\\x01\\\\x1B/[^\n]*: all ")
    message(SEND_ERROR "control characters in the path: no one PASS line that escapes them:\n${out}")
  endif()
  # The library named without a folder, with a decoy of its name on
  # LD_LIBRARY_PATH: the file in the working folder is the one hashed and
  # the one the loader maps, and the record says so.
  if(STANDIN)
    file(MAKE_DIRECTORY ${WORK}/decoy ${WORK}/plain)
    file(COPY_FILE ${STANDIN} ${WORK}/decoy/${name})
    file(COPY_FILE ${LIBRARY} ${WORK}/plain/${name})
    execute_process(COMMAND ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${WORK}/decoy
      ${HOST} --check --library ${name} --report ${WORK}/decoyed
      WORKING_DIRECTORY ${WORK}/plain RESULT_VARIABLE decoy_status OUTPUT_VARIABLE out)
    if(NOT decoy_status EQUAL 0)
      message(SEND_ERROR "a decoy on the library path: exit status ${decoy_status}\n${out}")
    endif()
    check_record("a decoy on the library path" ${WORK}/decoyed --file ${WORK}/plain/${name}
      --expect "library.loaded_path=\"${WORK}/plain/${name}\""
      --expect "library.given_path=\"${name}\"")
  endif()
endif()

if(NOT WINDOWS)
  # Records signed with a key file: a throwaway root, a machine's
  # certificate under it for Client Authentication (RSA, and ECDSA), each
  # then its key in one PEM file its owner alone may read. A good one gives
  # the three files, which openssl verifies; a key file that others may
  # read, a link to one, one without its key or with another's, and a
  # place the signature cannot take, are each refused before the check, in
  # one line, exit status 2, and nothing is written.
  set(keys ${WORK}/keys)
  file(MAKE_DIRECTORY ${keys})
  file(WRITE ${keys}/machine.cnf
    "[machine]\nextendedKeyUsage = clientAuth\nsubjectAltName = DNS:pc-01.plant.example\n")
  function(openssl)
    execute_process(COMMAND ${OPENSSL} ${ARGN} WORKING_DIRECTORY ${keys} OUTPUT_QUIET
      ERROR_VARIABLE why RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "openssl ${ARGN}: ${why}")
    endif()
  endfunction()
  openssl(req -x509 -newkey rsa:2048 -nodes -keyout root.key -out root.pem -days 2
    -subj "/CN=Throwaway Root")
  foreach(kind rsa ec)
    set(algorithm rsa:2048)
    if(kind STREQUAL ec)
      set(algorithm ec -pkeyopt ec_paramgen_curve:P-256)
    endif()
    openssl(req -newkey ${algorithm} -nodes -keyout ${kind}.key -out ${kind}.csr -utf8
      -subj "/O=Plant Prüf/CN=pc-01.plant.example")
    openssl(x509 -req -in ${kind}.csr -CA root.pem -CAkey root.key -CAcreateserial -days 1
      -out ${kind}.pem -extfile machine.cnf -extensions machine)
    file(READ ${keys}/${kind}.pem certificate)
    file(READ ${keys}/${kind}.key key)
    file(WRITE ${keys}/${kind}-both.pem "${certificate}${key}")
    file(CHMOD ${keys}/${kind}-both.pem PERMISSIONS OWNER_READ OWNER_WRITE)
    run_host("signed, ${kind}" 0 --library "${library}" --report "${folder}/signed-${kind}"
      --sign-with ${keys}/${kind}-both.pem)
    check_record("signed, ${kind}" "${folder}/signed-${kind}" --file "${library}"
      --signed-by ${keys}/${kind}.pem --root ${keys}/root.pem)
  endforeach()
  run_host("signed into a folder" 0 --library "${library}" --report-in ${WORK}/signed
    --sign-with ${keys}/ec-both.pem)
  file(GLOB filed RELATIVE ${WORK}/signed ${WORK}/signed/*)
  list(LENGTH filed count)
  string(REGEX MATCH "\nrecord  ([^\n]*)\\.json, [^\n]*\\.html, [^\n]*\\.json\\.p7s\n" told "${out}")
  if(NOT count EQUAL 3 OR NOT told)
    message(SEND_ERROR "signed into a folder: ${filed}, not three files, or not told so:\n${out}")
  else()
    check_record("signed into a folder" "${CMAKE_MATCH_1}" --signed-by ${keys}/ec.pem
      --root ${keys}/root.pem)
  endif()

  file(COPY_FILE ${keys}/rsa-both.pem ${keys}/group.pem)
  file(CHMOD ${keys}/group.pem PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ)
  file(COPY_FILE ${keys}/rsa-both.pem ${keys}/others.pem)
  file(CHMOD ${keys}/others.pem PERMISSIONS OWNER_READ OWNER_WRITE WORLD_READ)
  file(CREATE_LINK ${keys}/rsa-both.pem ${keys}/link.pem SYMBOLIC)
  file(COPY_FILE ${keys}/rsa.pem ${keys}/no-key.pem)
  file(CHMOD ${keys}/no-key.pem PERMISSIONS OWNER_READ OWNER_WRITE)
  file(READ ${keys}/rsa.pem certificate)
  file(READ ${keys}/root.key key)
  file(WRITE ${keys}/other-key.pem "${certificate}${key}")
  file(CHMOD ${keys}/other-key.pem PERMISSIONS OWNER_READ OWNER_WRITE)
  file(MAKE_DIRECTORY ${WORK}/refused ${WORK}/refused/taken.json.p7s)
  foreach(case "readable by its group=group.pem=others than its owner may read"
      "readable by others=others.pem=others than its owner may read"
      "a link=link.pem=a link, not followed"
      "no key=no-key.pem=no unencrypted PEM private key"
      "another's key=other-key.pem=its private key is not the certificate's"
      "no such file=none.pem=No such file"
      "a folder in the signature's place=rsa-both.pem=taken.json.p7s: a folder")
    string(REGEX MATCH "^([^=]+)=([^=]+)=(.*)$" ignored "${case}")
    set(label "${CMAKE_MATCH_1}")
    set(key "${CMAKE_MATCH_2}")
    set(why "${CMAKE_MATCH_3}")
    # A key refused leaves no folder made for the record, nor a name
    # reserved there.
    set(places --report ${WORK}/refused/record --report-in ${WORK}/refused/inbox)
    if(label MATCHES "place")
      set(places --report ${WORK}/refused/taken)
    endif()
    file(GLOB_RECURSE before LIST_DIRECTORIES true ${WORK}/refused/*)
    run_host("${label}" 2 --library "${library}" ${places} --sign-with ${keys}/${key})
    file(GLOB_RECURSE after LIST_DIRECTORIES true ${WORK}/refused/*)
    string(REGEX MATCHALL "\n" lines "${err}")
    list(LENGTH lines count)
    if(NOT count EQUAL 1 OR NOT err MATCHES "^torvane-host: cannot (sign|write) the record: [^\n]*${why}")
      message(SEND_ERROR "${label}: not one line that says \"${why}\":\n${err}")
    endif()
    if(out MATCHES "(^|\n)(ok|FAIL) ")
      message(SEND_ERROR "${label}: the check ran before the key was refused:\n${out}")
    endif()
    if(NOT after STREQUAL before)
      message(SEND_ERROR "${label}: files were written: ${before} -> ${after}")
    endif()
    message(STATUS "${label}: exit status 2, ${err}")
  endforeach()
  # Signing goes with a record.
  run_host("signing without a record" 2 --library "${library}" --sign-with ${keys}/rsa-both.pem)
  if(NOT err MATCHES "^torvane-host: --sign-with needs --report or --report-in; ")
    message(SEND_ERROR "signing without a record: not refused:\n${err}")
  endif()
endif()

# A stand-in that answers the wrong version.
if(STANDIN)
  run_host("wrong version" 1 --library ${STANDIN} --report ${WORK}/failing)
  check_record("wrong version" ${WORK}/failing --file ${STANDIN} --failing "version"
    --expect "verdict=\"fail\"")
endif()

# Places that cannot be written, and a bill that cannot be read: told
# before the check runs, in one line, and nothing new is left in any place;
# a place that had a pair keeps it.
file(MAKE_DIRECTORY ${WORK}/taken.json ${WORK}/kept ${WORK}/held ${WORK}/held/record.html)
file(WRITE ${WORK}/kept/record.json "previous json")
file(WRITE ${WORK}/kept/record.html "previous page")
file(WRITE ${WORK}/held/record.json "previous json")
foreach(case "no such folder=${WORK}/none/record" "a folder no one can write to=/proc/record"
    "a folder in the record's place=${WORK}/taken"
    "a previous pair whose page cannot be replaced=${WORK}/held/record"
    "two places, the second unwritable=${WORK}/kept/record|--report|${WORK}/none/record"
    "no such bill=${WORK}/kept/record|--sbom|${WORK}/none.cdx.json"
    "one place twice=${WORK}/kept/record|--report|${WORK}/kept/./record"
    "one folder twice=${WORK}/kept/record|--report-in|${WORK}/inbox|--report-in|${WORK}/inbox/.")
  string(REGEX MATCH "^([^=]+)=(.*)$" ignored "${case}")
  set(label "${CMAKE_MATCH_1}")
  string(REPLACE "|" ";" arguments "${CMAKE_MATCH_2}")
  file(GLOB_RECURSE before LIST_DIRECTORIES true "${WORK}/kept/*" "${WORK}/held/*")
  file(READ ${WORK}/kept/record.json kept)
  file(READ ${WORK}/held/record.json held)
  run_host("${label}" 2 --library "${library}" --report ${arguments})
  string(REGEX MATCHALL "\n" lines "${err}")
  list(LENGTH lines count)
  if(NOT count EQUAL 1 OR NOT err MATCHES "^torvane-host: cannot (write the record|read the bill)")
    message(SEND_ERROR "${label}: not one line that says why:\n${err}")
  endif()
  if(out MATCHES "(^|\n)(ok|FAIL) ")
    message(SEND_ERROR "${label}: the check ran before the record was found unwritable:\n${out}")
  endif()
  file(GLOB_RECURSE after LIST_DIRECTORIES true "${WORK}/kept/*" "${WORK}/held/*")
  file(READ ${WORK}/kept/record.json kept_after)
  file(READ ${WORK}/held/record.json held_after)
  if(NOT after STREQUAL before OR NOT kept_after STREQUAL kept OR NOT held_after STREQUAL held)
    message(SEND_ERROR "${label}: the places changed: ${before} -> ${after}")
  endif()
  foreach(base IN ITEMS ${WORK}/none/record /proc/record ${WORK}/taken)
    foreach(left "${base}.json" "${base}.html" "${base}.json.part" "${base}.html.part")
      if(EXISTS "${left}" AND NOT IS_DIRECTORY "${left}")
        message(SEND_ERROR "${label}: ${left} was left")
      endif()
    endforeach()
  endforeach()
  message(STATUS "${label}: exit status 2, ${err}")
endforeach()

# A bill named that cannot be read, with no record asked for: the same
# one line, exit status 2, no check run.
run_host("no such bill, no record" 2 --library "${library}" --sbom ${WORK}/none.cdx.json)
if(NOT err MATCHES "^torvane-host: cannot read the bill of materials: [^\n]*\n$" OR out)
  message(SEND_ERROR "no such bill, no record: not one line that says why:\n${out}${err}")
endif()
