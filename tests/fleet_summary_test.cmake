cmake_minimum_required(VERSION 3.25)
# torvane-host --summary over a folder of records the tool made, made to
# look like a fleet's: PC-01 with the released library and an older record,
# PC-02 with a stand-in that fails, PC-03 with a sound library that is not
# the released file, PC-04 with the released library; a JSON file that is
# not a record and a record cut short. The counts, marks and exit statuses;
# each output against its schema, the CSV's rows against the JSON's, the
# page's totals (printed by Chromium where PRINT is on).
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/records ${WORK}/sound)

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

get_filename_component(name "${LIBRARY}" NAME)
get_filename_component(tool "${HOST}" NAME)
python("the bill" ${RECORD_CHECKER} bill ${WORK}/bill.cdx.json "${LIBRARY}=lib/${name}"
  "${HOST}=bin/${tool}")

# The records, each as a machine of the fleet would file it: --report-in
# names them; set gives each the machine it stands for.
set(machines "PC-01=${LIBRARY}=0" "PC-01=${LIBRARY}=0" "PC-02=${STANDIN}=1"
  "PC-03=${SOUND}=1" "PC-04=${LIBRARY}=0")
set(index 0)
foreach(machine IN LISTS machines)
  string(REPLACE "=" ";" parts "${machine}")
  list(GET parts 0 pc)
  list(GET parts 1 library)
  list(GET parts 2 status)
  file(MAKE_DIRECTORY ${WORK}/made/${index})
  run("${pc}" ${status} --check --library ${library} --sbom ${WORK}/bill.cdx.json
    --report-in ${WORK}/made/${index})
  file(GLOB made ${WORK}/made/${index}/*-Torvane-*.json)
  list(LENGTH made count)
  if(NOT count EQUAL 1 OR NOT made MATCHES "/[^/]+-Torvane-[0-9.]+-linux-[^/]+-[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]T[0-9][0-9][0-9][0-9][0-9][0-9]Z\\.json$")
    message(FATAL_ERROR "${pc}: --report-in made ${made}")
  endif()
  set(time "\"2026-12-19T10:1${index}:00Z\"")
  if(index EQUAL 0)
    set(time "\"2026-01-02T08:00:00Z\"") # the older record of PC-01
  endif()
  python("${pc}" ${CHECKER} set ${made} "machine.name=\"${pc}\"" "time=${time}" --rename)
  file(GLOB made ${WORK}/made/${index}/*-Torvane-*.json)
  file(COPY ${made} DESTINATION ${WORK}/records/${pc}/${index})
  if(pc STREQUAL PC-01 OR pc STREQUAL PC-04)
    file(COPY ${made} DESTINATION ${WORK}/sound/${pc}/${index})
  endif()
  math(EXPR index "${index} + 1")
endforeach()
# Two checks into one folder, within a second or not: two records.
foreach(again 1 2)
  run("into one folder, check ${again}" 0 --check --library ${LIBRARY} --report-in ${WORK}/shared)
endforeach()
file(GLOB shared ${WORK}/shared/*)
list(LENGTH shared count)
if(NOT count EQUAL 4)
  message(SEND_ERROR "two checks into one folder left ${shared}")
endif()

file(WRITE ${WORK}/records/inventory.json "{\"format\": \"plant-inventory/2\", \"pcs\": []}\n")
file(GLOB one ${WORK}/records/PC-04/*/*.json)
file(READ ${one} whole)
string(SUBSTRING "${whole}" 0 400 cut)
file(WRITE ${WORK}/records/PC-05-cut.json "${cut}")

set(print)
if(PRINT)
  set(print --pdf)
endif()

# The fleet against its release, with two files that are no records:
# summarised all the same, each of those named, exit status 1 (a machine
# fails) plus 4 (an input skipped).
run("the fleet" 5 --summary ${WORK}/records --report ${WORK}/summary --release ${WORK}/bill.cdx.json)
foreach(skipped inventory.json PC-05-cut.json)
  if(NOT err MATCHES "${skipped}: skipped: ")
    message(SEND_ERROR "the fleet: ${skipped} not named:\n${err}")
  endif()
endforeach()
string(REGEX MATCHALL "\n" lines "${out}")
list(LENGTH lines count)
if(NOT count EQUAL 5 OR NOT out MATCHES "PC-02\t[^\n]*\tfail\t[^\n]*failed: version"
    OR NOT out MATCHES "4 machines: 3 passing, 1 failing, 0 inconsistent, 2 qualified, 2 not qualified")
  message(SEND_ERROR "the fleet: not a line a machine and the totals:\n${out}")
endif()
python("the fleet" ${CHECKER} check ${WORK}/summary --schema ${SCHEMA} ${print}
  --expect totals.machines=4 --expect totals.passing=3 --expect totals.failing=1
  --expect totals.qualified=2 --expect totals.not_qualified=2 --expect totals.library_digests=3
  --expect totals.not_validly_signed=0
  --expect machines.PC-01.older_records=1 --expect "machines.PC-01.attention=[]"
  --expect "machines.PC-01.latest.time=\"2026-12-19T10:11:00Z\""
  --expect "machines.PC-01.latest.library.release_name=\"lib/${name}\""
  --expect "machines.PC-02.latest.failed_checks=[\"version\"]"
  --expect "machines.PC-01.latest.library.listing=\"file\""
  --expect "machines.PC-02.attention=[\"failed: version\", \"not a file of the release\"]"
  --expect "machines.PC-03.attention=[\"not a file of the release\"]"
  --expect "machines.PC-03.latest.library.qualified=false"
  --expect "machines.PC-04.attention=[]" --expect "inputs_skipped.1.file=\"${WORK}/records/inventory.json\"")

# Only sound machines: exit status 0; failing ones: 1.
run("the sound machines" 0 --summary ${WORK}/sound --report ${WORK}/sound-summary
  --release ${WORK}/bill.cdx.json)
python("the sound machines" ${CHECKER} check ${WORK}/sound-summary --schema ${SCHEMA}
  --expect totals.machines=2 --expect totals.library_digests=1)
file(REMOVE ${WORK}/records/inventory.json ${WORK}/records/PC-05-cut.json)
run("the fleet, every file a record" 1 --summary ${WORK}/records --report ${WORK}/records-summary
  --release ${WORK}/bill.cdx.json)

# A record that compared nothing (no bill) is judged against the release
# all the same; without --release nothing is, and every output says so.
run("no bill" 0 --check --library ${LIBRARY} --report-in ${WORK}/uncompared)
run("judged" 0 --summary ${WORK}/uncompared --report ${WORK}/judged --release ${WORK}/bill.cdx.json)
python("judged" ${CHECKER} check ${WORK}/judged --schema ${SCHEMA}
  --expect totals.qualified=1 --expect machines.0.latest.library.qualified=true)
run("nothing compared" 0 --summary ${WORK}/uncompared --report ${WORK}/uncompared-summary)
if(NOT out MATCHES "not compared with a release")
  message(SEND_ERROR "nothing compared: the console does not say so:\n${out}")
endif()
python("nothing compared" ${CHECKER} check ${WORK}/uncompared-summary --schema ${SCHEMA}
  --expect totals.qualified=null --expect machines.0.latest.library.listing=\"not-compared\"
  --expect release=null --expect "machines.0.attention=[]")

# A summary that cannot be written: told before anything is read, nothing
# left.
run("no such folder for the summary" 2 --summary ${WORK}/records --report ${WORK}/none/summary)
if(NOT err MATCHES "^torvane-host: cannot write the summary: [^\n]*\n$" OR out)
  message(SEND_ERROR "no such folder for the summary: not one line that says why:\n${out}${err}")
endif()

# A bill beside the tool that was edited: a sound library that is not the
# released one put in its place, its digest swapped into the bill. The
# record believes the bill, and names it by its SHA-256; the summary,
# judged against the genuine bill, does not.
get_filename_component(sound_name "${SOUND}" NAME)
python("the edited bill" ${RECORD_CHECKER} bill ${WORK}/edited.cdx.json "${SOUND}=lib/${name}"
  "${HOST}=bin/${tool}")
file(SHA256 ${WORK}/edited.cdx.json edited_sha256)
run("the edited bill" 0 --check --library ${SOUND} --sbom ${WORK}/edited.cdx.json
  --report-in ${WORK}/edited)
file(GLOB edited ${WORK}/edited/*.json)
file(READ "${edited}" edited_record)
if(NOT edited_record MATCHES "\"sbom_sha256\": \"${edited_sha256}\"")
  message(SEND_ERROR "the edited bill: the record does not name the bill's SHA-256")
endif()
run("judged against the release" 1 --summary ${WORK}/edited --report ${WORK}/edited-summary
  --release ${WORK}/bill.cdx.json)
python("judged against the release" ${CHECKER} check ${WORK}/edited-summary --schema ${SCHEMA}
  --expect "machines.0.latest.library.listing=\"none\"" --expect totals.not_qualified=1)

# The summary filed into the fleet's folder, as the guide suggests, and
# the same folder given twice: the summary's own outputs left out, the
# folder read once, and exit status 0.
run("filed in the folder" 0 --summary ${WORK}/sound --report ${WORK}/sound/summary
  --release ${WORK}/bill.cdx.json)
run("a summary filed there" 0 --summary ${WORK}/sound ${WORK}/sound/. --report ${WORK}/again
  --release ${WORK}/bill.cdx.json)
if(NOT err MATCHES "sound/summary.json: left out: a fleet summary")
  message(SEND_ERROR "a summary filed there: not named as left out:\n${err}")
endif()
python("a summary filed there" ${CHECKER} check ${WORK}/again --schema ${SCHEMA}
  --expect totals.machines=2 --expect "folders=[\"${WORK}/sound\"]")

# Names a spreadsheet would run, or that would print a false line on a
# console: each quoted in the CSV, escaped on the console.
file(MAKE_DIRECTORY ${WORK}/names)
file(GLOB one ${WORK}/sound/PC-04/*/*.json)
file(COPY ${one} DESTINATION ${WORK}/names)
file(GLOB named ${WORK}/names/*.json)
python("hostile names" ${CHECKER} set ${named}
  [=[machine.name="=HYPERLINK(\"http://x\")\n9 machines: 9 passing\u001bM"]=]
  [=[library.signature.signer="@SUM(1)"]=] --rename)
run("hostile names" 0 --summary ${WORK}/names --report ${WORK}/names-summary
  --release ${WORK}/bill.cdx.json)
string(REGEX MATCHALL "\n" lines "${out}")
list(LENGTH lines count)
if(NOT count EQUAL 2 OR NOT out MATCHES "^=HYPERLINK\\(\"http://x\"\\)\\\\x0A9 machines: 9 passing\\\\x1BM\t")
  message(SEND_ERROR "hostile names: not one line a machine, escaped:\n${out}")
endif()
python("hostile names" ${CHECKER} check ${WORK}/names-summary --schema ${SCHEMA})


# Names that a turn of direction (U+202E, U+2066) or an invisible format
# character (U+FEFF) would show as others ("PC-LX-0001", "...exe.dll"):
# each escaped on the console, the page and in the CSV (check_summary.py
# finds any left as it is there, and each row's name on the page).
set(turned
  [=[machine.name="PC-\u202e1000-XL"]=] [=[library.path="C:\\Filters\\\u202elld.exe"]=]
  [=[machine.name="PC-\u20660002\u2069-XL"]=] [=[library.signature.signer="\u202eesaeleR"]=]
  [=[machine.name="\ufeffPC-03"]=] [=[library.path="C:\\Filters\\Torvane\ufeff.dll"]=])
file(GLOB one ${WORK}/sound/PC-04/*/*.json)
foreach(index 0 1 2)
  file(COPY ${one} DESTINATION ${WORK}/turned/${index})
  file(GLOB made ${WORK}/turned/${index}/*.json)
  math(EXPR at "${index} * 2")
  list(SUBLIST turned ${at} 2 keys)
  python("turned names ${index}" ${CHECKER} set ${made} ${keys} --rename)
endforeach()
run("turned names" 0 --summary ${WORK}/turned --report ${WORK}/turned-summary
  --release ${WORK}/bill.cdx.json)
foreach(shown [=[PC-\u202E1000-XL]=] [=[C:\Filters\\u202Elld.exe]=] [=[PC-\u20660002\u2069-XL]=]
    [=[\uFEFFPC-03]=] [=[C:\Filters\Torvane\uFEFF.dll]=])
  string(FIND "${out}" "${shown}" at)
  if(at EQUAL -1)
    message(SEND_ERROR "turned names: the console does not show ${shown}:\n${out}")
  endif()
endforeach()
python("turned names" ${CHECKER} check ${WORK}/turned-summary --schema ${SCHEMA}
  --expect totals.machines=3)

# A row that needs attention, whatever the mark: one copy validly signed,
# the other PC's not where it is. Exit status 1.
file(GLOB two ${WORK}/sound/PC-04/*/*.json ${WORK}/sound/PC-01/1/*.json)
file(COPY ${two} DESTINATION ${WORK}/signed)
file(GLOB signed ${WORK}/signed/PC-04-*.json)
python("one copy signed" ${CHECKER} set ${signed} [=[library.signature.status="valid"]=])
run("one copy signed" 1 --summary ${WORK}/signed --report ${WORK}/signed-summary
  --release ${WORK}/bill.cdx.json)
python("one copy signed" ${CHECKER} check ${WORK}/signed-summary --schema ${SCHEMA}
  --expect "machines.PC-01.attention=[\"not validly signed (not-applicable) where other machines' copies are\"]"
  --expect totals.failing=0 --expect totals.not_qualified=0)

# A hard link, named as the summary's output as the guide names it, to a
# PC's newest record, which fails: the record is still read (under its own
# name), the row shows it, not the PC's older pass, exit status 1, and the
# link is named; the record is still there after the summary is written.
file(GLOB older ${WORK}/made/0/*.json)
file(GLOB newer ${WORK}/made/2/*.json)
file(COPY ${older} ${newer} DESTINATION ${WORK}/linked/PC-01)
file(GLOB older ${WORK}/linked/PC-01/PC-01-*.json)
file(GLOB newer ${WORK}/linked/PC-01/PC-02-*.json)
file(READ ${newer} content)
string(JSON path GET "${content}" library path)
python("linked" ${CHECKER} set ${older} "library.path=\"${path}\"")
python("linked" ${CHECKER} set ${newer} [=[machine.name="PC-01"]=] --rename)
file(GLOB newer ${WORK}/linked/PC-01/PC-01-*T1012*.json)
file(CREATE_LINK ${newer} "${WORK}/linked/IQ Torvane 1.0.0.json")
run("linked" 1 --summary ${WORK}/linked --report "${WORK}/linked/IQ Torvane 1.0.0"
  --release ${WORK}/bill.cdx.json)
if(NOT err MATCHES "IQ Torvane 1.0.0.json: second name: another name \\(a hard link\\) of [^\n]*PC-01-Torvane-")
  message(SEND_ERROR "linked: the link is not named:\n${err}")
endif()
python("linked" ${CHECKER} check "${WORK}/linked/IQ Torvane 1.0.0" --schema ${SCHEMA}
  --expect "machines.PC-01.latest.file=\"${newer}\"" --expect "machines.PC-01.latest.verdict=\"fail\""
  --expect machines.PC-01.older_records=1
  --expect "second_names.0.file=\"${WORK}/linked/IQ Torvane 1.0.0.json\"" --expect "left_out=[]")
if(NOT EXISTS ${newer})
  message(SEND_ERROR "linked: writing the summary took the record ${newer}")
endif()
