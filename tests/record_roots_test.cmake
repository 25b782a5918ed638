cmake_minimum_required(VERSION 3.25)
# torvane-host --summary --record-roots over three PCs' records, each made
# by the tool under the PC's own host name and signed by it (--sign-with)
# with its machine's certificate under the plant's root (record_signing.py
# makes the certificates, and signs the edited copies): PC-01 with two
# records, PC-02 with a stand-in that fails, PC-03. Then one table of
# files an attacker who can write to the share would plant, each set aside
# with its reason while the genuine rows stay as they were, exit status 5
# (4 where no PC fails). Without roots every output says records are not
# authenticated, and the exit statuses are as they were.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/pki)

include(${CMAKE_CURRENT_LIST_DIR}/emulated_process.cmake)
macro(run label expected_status)
  torvane_run("${label}" ${expected_status} ${HOST} ${ARGN})
endmacro()

function(python label)
  execute_process(COMMAND ${PYTHON} ${ARGN} RESULT_VARIABLE failed ERROR_VARIABLE why)
  if(failed)
    message(SEND_ERROR "${label}: ${why}")
  endif()
endfunction()

# Each PC's host name is its own in a UTS namespace, which takes root.
execute_process(COMMAND unshare -u ${PYTHON} ${SIGNING} as-host PC-00 ${CMAKE_COMMAND} -E true
  RESULT_VARIABLE failed ERROR_VARIABLE why)
if(failed)
  message("SKIPPED: no host name of a PC's own here (unshare -u): ${why}")
  return()
endif()

# The plant's root and its machines' certificates; PC-03's also under
# another root, one that names no use, and one that expired before its
# records were made.
python("the root" ${SIGNING} root ${WORK}/pki/root --name "Plant Root CA")
python("another root" ${SIGNING} root ${WORK}/pki/other --name "Other Root CA")
foreach(pc PC-01 PC-02 PC-03)
  python("${pc}'s certificate" ${SIGNING} machine ${WORK}/pki/${pc}.pem --issuer ${WORK}/pki/root
    --dns ${pc})
endforeach()
python("under another root" ${SIGNING} machine ${WORK}/pki/PC-03-other.pem
  --issuer ${WORK}/pki/other --dns PC-03)
python("no use" ${SIGNING} machine ${WORK}/pki/PC-03-no-use.pem --issuer ${WORK}/pki/root
  --dns PC-03 --no-use)
python("expired" ${SIGNING} machine ${WORK}/pki/PC-03-expired.pem --issuer ${WORK}/pki/root
  --dns PC-03 --not-before 2020-01-01T00:00:00Z --not-after 2021-01-01T00:00:00Z)
# Certificates under the plant's root that name no machine: an email
# address its only alternative name (CN=PC-04), a CA's, a wildcard's.
python("email only" ${SIGNING} machine ${WORK}/pki/email-only.pem --issuer ${WORK}/pki/root
  --dns PC-04 --email-only)
python("a CA's" ${SIGNING} machine ${WORK}/pki/ca.pem --issuer ${WORK}/pki/root --dns PC-04 --ca)
python("a wildcard" ${SIGNING} machine ${WORK}/pki/wildcard.pem --issuer ${WORK}/pki/root
  --dns "*")

# A record the tool makes under the PC's host name, into made/FOLDER;
# signed by the tool itself with the certificate file given, unless
# "unsigned". Its file in record.
function(made pc library status folder signer)
  set(signing --sign-with ${signer})
  if(signer STREQUAL "unsigned")
    set(signing)
  endif()
  torvane_run("${pc} ${folder}" ${status} unshare -u ${PYTHON} ${SIGNING} as-host ${pc} ${HOST}
    --check --library ${library} --report-in ${WORK}/made/${folder} ${signing})
  file(GLOB found ${WORK}/made/${folder}/*.json)
  set(record ${found} PARENT_SCOPE)
endfunction()

made(PC-01 ${LIBRARY} 0 01-old ${WORK}/pki/PC-01.pem)
set(pc01_old ${record})
# Its newer record a second later, so that its name is another.
execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 1)
made(PC-01 ${LIBRARY} 0 01-new ${WORK}/pki/PC-01.pem)
set(pc01_new ${record})
get_filename_component(pc01_new_name ${pc01_new} NAME)
made(PC-02 ${STANDIN} 1 02 ${WORK}/pki/PC-02.pem)
made(PC-03 ${LIBRARY} 0 03 ${WORK}/pki/PC-03.pem)
set(pc03 ${record})
# PC-03's newer records, each of which would be the row's without roots,
# a second later, so that they are newer.
execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 1)
made(PC-03 ${LIBRARY} 0 03-unsigned unsigned)
set(pc03_unsigned ${record})
made(PC-03 ${LIBRARY} 0 03-other ${WORK}/pki/PC-03-other.pem)
set(pc03_other ${record})
made(PC-03 ${LIBRARY} 0 03-expired ${WORK}/pki/PC-03-expired.pem)
set(pc03_expired ${record})
made(PC-03 ${LIBRARY} 0 03-no-use ${WORK}/pki/PC-03-no-use.pem)
set(pc03_no_use ${record})
# PC-03's record of 2020, signed with the certificate it had then, which
# has expired since: evidence all the same.
made(PC-03 ${LIBRARY} 0 03-2020 unsigned)
python("PC-03 in 2020" ${CHECKER} set ${record} "time=\"2020-06-01T08:00:00Z\"" --rename)
file(GLOB record ${WORK}/made/03-2020/*.json)
python("PC-03 in 2020" ${SIGNING} sign ${record} ${WORK}/pki/PC-03-expired.pem)
foreach(folder 01-old 01-new 02 03 03-2020)
  file(COPY ${WORK}/made/${folder} DESTINATION ${WORK}/fleet)
endforeach()
# What is planted is newer than every genuine record.
execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 1)
string(TIMESTAMP planted "%Y-%m-%dT%H:%M:%SZ" UTC)
string(TIMESTAMP stamp "%Y%m%dT%H%M%SZ" UTC)

# The genuine fleet (PC-03's record of 2020 among it): without roots as today (PC-02 fails: 1), every
# output saying its records are not authenticated; with them the same
# rows, each naming its signer.
run("not authenticated" 1 --summary ${WORK}/fleet --report ${WORK}/plain)
python("not authenticated" ${CHECKER} check ${WORK}/plain --schema ${SCHEMA}
  --expect "authentication={\"record_roots\": null, \"words\": \"records not authenticated\"}"
  --expect "machines.PC-01.latest.authentication=\"records not authenticated\""
  --expect "machines.PC-02.latest.authentication=\"records not authenticated\""
  --expect "machines.PC-03.latest.authentication=\"records not authenticated\""
  --expect "set_aside=[]")
file(READ ${WORK}/plain.html page)
if(NOT page MATCHES "<p class=\"authentication\">records not authenticated</p>")
  message(SEND_ERROR "not authenticated: the page's headline does not say so")
endif()
run("authenticated" 1 --summary ${WORK}/fleet --report ${WORK}/genuine
  --record-roots ${WORK}/pki/root.pem)
python("authenticated" ${CHECKER} check ${WORK}/genuine --schema ${SCHEMA}
  --expect "authentication.record_roots=\"${WORK}/pki/root.pem\"" --expect "set_aside=[]"
  --expect "machines.PC-01.latest.file=\"${WORK}/fleet/01-new/${pc01_new_name}\""
  --expect machines.PC-01.older_records=1 --expect machines.PC-03.older_records=1
  --expect totals.machines=3 --expect totals.failing=1)
file(READ ${WORK}/genuine.json summary)
foreach(pc PC-01 PC-02 PC-03)
  if(NOT summary MATCHES "\"authentication\": \"signed by CN=${pc}\\.plant\\.example, certificate [0-9a-f]+\"")
    message(SEND_ERROR "authenticated: ${pc}'s row does not name its signer")
  endif()
endforeach()

# The table: a case's name, then each file it sets aside with a regular
# expression of the reason, "|" between; the file it plants is under
# planted/ or in place of a genuine one.
function(plant name)
  file(COPY ${WORK}/fleet/ DESTINATION ${WORK}/cases/${name})
  file(MAKE_DIRECTORY ${WORK}/cases/${name}/planted)
  set(at ${WORK}/cases/${name} PARENT_SCOPE)
endfunction()
# A copy of a record into planted/, with its signature, keys set and
# renamed as --report-in names its content; signed anew with signer
# unless "as-is" (the signature moved along with it). Its file in copied.
function(copy_record name record signer)
  set(into ${WORK}/cases/${name}/planted)
  file(COPY ${record} DESTINATION ${into})
  get_filename_component(base ${record} NAME)
  if(EXISTS ${record}.p7s)
    file(COPY ${record}.p7s DESTINATION ${into})
  endif()
  if(ARGN)
    python("${name}" ${CHECKER} set ${into}/${base} ${ARGN} --rename)
  endif()
  file(GLOB copied ${into}/*.json)
  if(signer STREQUAL "as-is" AND EXISTS ${into}/${base}.p7s AND NOT ${into}/${base} STREQUAL copied)
    file(RENAME ${into}/${base}.p7s ${copied}.p7s)
  elseif(NOT signer STREQUAL "as-is")
    file(REMOVE ${into}/${base}.p7s)
    python("${name}" ${SIGNING} sign ${copied} ${signer})
  endif()
  set(copied ${copied} PARENT_SCOPE)
endfunction()

set(cases)
get_filename_component(pc01_old_name ${pc01_old} NAME)

# A clone of PC-03's record renamed to a fourth PC, its signature along.
plant(clone)
copy_record(clone ${pc03} as-is "machine.name=\"PC-04\"" "time=\"${planted}\"")
list(APPEND cases "clone|${copied}=does not verify over its bytes")
# PC-01's older record, one field edited in place.
plant(edited)
python(edited ${CHECKER} set ${at}/01-old/${pc01_old_name} "library.file_version=\"9.9.9.9\"")
list(APPEND cases "edited|${at}/01-old/${pc01_old_name}=does not verify over its bytes")
# A record signed with PC-01's certificate, filed as PC-02's newest pass.
plant(filed)
copy_record(filed ${pc01_new} ${WORK}/pki/PC-01.pem "machine.name=\"PC-02\"" "time=\"${planted}\"")
list(APPEND cases "filed|${copied}=certificate of PC-01\\.plant\\.example .*does not name its machine PC-02|@PC-02")
# PC-01's older record's identifier in a newer record PC-01 signed: both
# holders set aside.
plant(repeated)
copy_record(repeated ${pc01_old} ${WORK}/pki/PC-01.pem "time=\"${planted}\"")
list(APPEND cases "repeated|${copied}=identifier [0-9a-f-]+ is held by 2 records|${at}/01-old/${pc01_old_name}=identifier [0-9a-f-]+ is held by 2 records|@PC-01")
# PC-03's record filed twice, its very bytes: one record, counted once,
# the copy set aside.
plant(copy)
copy_record(copy ${pc03} as-is)
list(APPEND cases "copy|${copied}=^a copy of [^ ]*/03/[^ ]+ \\(the same bytes\\), which is counted")
# PC-03's newest record, unsigned.
plant(unsigned)
copy_record(unsigned ${pc03_unsigned} as-is)
list(APPEND cases "unsigned|${copied}=^unsigned: no signature |@PC-03")
# PC-03's newest record, signed under another root.
plant(other-root)
copy_record(other-root ${pc03_other} as-is)
list(APPEND cases "other-root|${copied}=not issued under the roots given|@PC-03")
# PC-03's newest record, signed with a certificate expired at its time.
plant(expired)
copy_record(expired ${pc03_expired} as-is)
list(APPEND cases "expired|${copied}=not valid at the record's time|@PC-03")
# PC-03's newest record, signed with a certificate for no Client
# Authentication (one that names no use at all).
plant(no-use)
copy_record(no-use ${pc03_no_use} as-is)
list(APPEND cases "no-use|${copied}=not for Client Authentication|@PC-03")
# PC-03's newest record, signed with its certificate but naming another
# as its signer.
plant(misnamed)
copy_record(misnamed ${pc03} ${WORK}/pki/PC-03.pem "time=\"${planted}\"")
python(misnamed ${SIGNING} sign ${copied} ${WORK}/pki/PC-03.pem --named ${WORK}/pki/PC-03-other.pem)
list(APPEND cases "misnamed|${copied}=names its signer [0-9a-f]+, not the certificate it is signed with|@PC-03")
# A fourth PC's record signed by a certificate whose alternative name is
# an email address alone: its CN=PC-04 names no machine.
plant(email-only)
copy_record(email-only ${pc03} ${WORK}/pki/email-only.pem "machine.name=\"PC-04\"" "time=\"${planted}\"")
list(APPEND cases "email-only|${copied}=certificate of  \\(.*does not name its machine PC-04")
# A fourth PC's record signed by a CA's certificate that names it.
plant(ca)
copy_record(ca ${pc03} ${WORK}/pki/ca.pem "machine.name=\"PC-04\"" "time=\"${planted}\"")
list(APPEND cases "ca|${copied}=certificate is a CA's")
# A record of the machine "*" signed by the certificate of *.plant.example.
plant(wildcard)
copy_record(wildcard ${pc03} ${WORK}/pki/wildcard.pem "machine.name=\"*\"" "time=\"${planted}\"")
list(APPEND cases "wildcard|${copied}=certificate of \\*\\.plant\\.example .*does not name its machine \\*")
# PC-03's record filed again with a byte after its signature's DER.
plant(trailing)
copy_record(trailing ${pc03_unsigned} ${WORK}/pki/PC-03.pem)
file(APPEND ${copied}.p7s "x")
list(APPEND cases "trailing|${copied}=no detached CMS signature|@PC-03")
# Two bytes under PC-01's record name, dated after its records.
plant(two-bytes)
string(REGEX REPLACE "[0-9]+T[0-9]+Z\\.json$" "${stamp}.json" two ${pc01_old_name})
file(WRITE ${at}/planted/${two} "x\n")
list(APPEND cases "two-bytes|${at}/planted/${two}=^unsigned: no signature |@PC-01")

# PC-01's newest record spoiled in place, three ways: its older pass is
# not shown as if nothing newer were there.
plant(spoiled-signature)
file(WRITE ${at}/01-new/${pc01_new_name}.p7s "x")
list(APPEND cases "spoiled-signature|${at}/01-new/${pc01_new_name}=no detached CMS signature|@PC-01")
plant(appended)
file(APPEND ${at}/01-new/${pc01_new_name} "x")
list(APPEND cases "appended|${at}/01-new/${pc01_new_name}=does not verify over its bytes|@PC-01")
plant(overwritten)
file(COPY_FILE ${pc01_old} ${at}/01-new/${pc01_new_name})
file(COPY_FILE ${pc01_old}.p7s ${at}/01-new/${pc01_new_name}.p7s)
list(APPEND cases "overwritten|${at}/01-new/${pc01_new_name}=^a copy of [^ ]*/01-old/|@PC-01")

foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 name)
  list(SUBLIST parts 1 -1 asides)
  set(expected)
  foreach(aside IN LISTS asides)
    if(aside MATCHES "^@(.*)")
      list(APPEND expected --marked ${CMAKE_MATCH_1})
    else()
      list(APPEND expected --aside ${aside})
    endif()
  endforeach()
  run("${name}" 5 --summary ${WORK}/cases/${name} --report ${WORK}/${name}
    --record-roots ${WORK}/pki/root.pem)
  python("${name}" ${CHECKER} check ${WORK}/${name} --schema ${SCHEMA})
  python("${name}" ${CHECKER} aside ${WORK}/${name} --like ${WORK}/genuine ${expected})
endforeach()

# No PC fails: a record set aside that names no machine of a row is exit
# status 4 alone.
file(COPY ${WORK}/fleet/01-old ${WORK}/fleet/01-new ${WORK}/fleet/03
  ${WORK}/cases/clone/planted DESTINATION ${WORK}/sound)
run("sound" 4 --summary ${WORK}/sound --report ${WORK}/sound-summary
  --record-roots ${WORK}/pki/root.pem)
python("sound" ${CHECKER} check ${WORK}/sound-summary --schema ${SCHEMA} --expect totals.machines=2
  --expect totals.failing=0 --expect totals.inconsistent=0)

# No PC fails, but a file under PC-01's record name newer than its records
# is set aside: its row needs attention, and the fleet does not hold.
file(COPY ${WORK}/fleet/01-old ${WORK}/fleet/01-new ${WORK}/fleet/03
  ${WORK}/cases/two-bytes/planted DESTINATION ${WORK}/hidden)
run("hidden" 5 --summary ${WORK}/hidden --report ${WORK}/hidden-summary
  --record-roots ${WORK}/pki/root.pem)
python("hidden" ${CHECKER} check ${WORK}/hidden-summary --schema ${SCHEMA}
  --expect machines.PC-01.latest.library.qualified=false --expect totals.failing=0)

# Roots that cannot be read: told, nothing made.
run("no roots" 2 --summary ${WORK}/fleet --report ${WORK}/none
  --record-roots ${WORK}/pki/missing.pem)
if(NOT err MATCHES "^torvane-host: cannot read the record roots: [^\n]*missing.pem" OR EXISTS ${WORK}/none.json)
  message(SEND_ERROR "no roots: not one line that says why, or a summary made:\n${err}")
endif()
