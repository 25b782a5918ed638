cmake_minimum_required(VERSION 3.25)
# The notices and the bill of materials of the built binaries: made from
# what the build knows of each part, with every licence text they name; a
# part whose package the build knows no licence of, and a licence it knows
# no SPDX name of, fail.
file(REMOVE_RECURSE ${WORK})
file(READ ${SOURCE}/release/third-party.json knowledge)

# Writes with the knowledge json (and the link maps in maps, when set); the
# exit status and what the notices (or, on a failure, the one line on
# standard error) say must be as expected. Sets output to what was matched.
function(generate name json expect_status expect)
  if(NOT maps)
    set(maps ${BUILD}/link-maps)
  endif()
  file(WRITE ${WORK}/${name}.json "${json}")
  execute_process(COMMAND ${PYTHON} ${SOURCE}/release/third_party.py write --build ${BUILD}
    --ninja ${NINJA} --maps ${maps} --source ${SOURCE} --prefix ${PREFIX}
    --binary ${LIBRARY} --binary ${HOST} --version 1.0.0 --platform test
    --notices ${WORK}/${name}/notices.txt --sbom ${WORK}/${name}/sbom.json
    --knowledge ${WORK}/${name}.json
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL expect_status)
    message(FATAL_ERROR "${name}: exit status ${status}, not ${expect_status}\n${out}${err}")
  endif()
  if(expect_status EQUAL 0)
    file(READ ${WORK}/${name}/notices.txt err)
  elseif(NOT err MATCHES "^third-party notices: [^\n]+\n$")
    message(FATAL_ERROR "${name}: not one line:\n${err}")
  endif()
  if(NOT err MATCHES "${expect}")
    message(FATAL_ERROR "${name}: does not match \"${expect}\":\n${err}")
  endif()
  set(output "${err}" PARENT_SCOPE)
  message(STATUS "${name}: as expected")
endfunction()

# Every part in the binaries with its holders and licence, each licence
# text once.
if(WIN32_TARGET)
  set(parts "\nBoost\n.*\nGCC runtime[^\n]*\n.*\nMinGW-w64 runtime[^\n]*\n.*Licence: ZPL-2.1\n")
  set(texts "GCC-exception-3.1\n=+\n\nGCC RUNTIME LIBRARY EXCEPTION\n.*\nGPL-3.0-or-later\n=+\n\n *GNU GENERAL PUBLIC LICENSE\n *Version 3.*\nZPL-2.1\n=+\n")
else()
  set(parts "\nBoost\n.*\nGCC runtime[^\n]*\n.*\nGNU C Library start files and static parts\n.*Licence: LGPL-2.1-or-later\n")
  set(texts "GCC-exception-3.1\n=+\n\nGCC RUNTIME LIBRARY EXCEPTION\n.*\nGPL-3.0-or-later\n=+\n\n *GNU GENERAL PUBLIC LICENSE\n *Version 3.*\nLGPL-2.1-or-later\n=+\n\n *GNU LESSER GENERAL PUBLIC LICENSE\n *Version 2.1")
endif()
generate(known "${knowledge}" 0 "^THIRD-PARTY NOTICES\n.*${parts}.*\n=+\nBSL-1.0\n=+\n\nBoost Software License - Version 1.0.*${texts}")
string(REGEX MATCHALL "\n=+\n[^\n=]+\n=+\n" headings "${output}")
list(LENGTH headings texts_given)
if(texts_given LESS 3)
  message(FATAL_ERROR "the notices give ${texts_given} licence texts:\n${output}")
endif()
list(REMOVE_DUPLICATES headings)
list(LENGTH headings distinct)
if(NOT texts_given EQUAL distinct)
  message(FATAL_ERROR "a licence text is given more than once:\n${headings}")
endif()

# No letter is lost on the way: Debian's copyright file of Boost holds
# U+FFFD for letters its writer misread, which the notices spell as the
# file does elsewhere; a holder the build gives so fails, naming the line.
string(REGEX MATCH "[^\n]*�[^\n]*" lost_line "${output}")
if(lost_line)
  message(FATAL_ERROR "the notices hold U+FFFD: ${lost_line}")
endif()
string(JSON mangled SET "${knowledge}" parts 2 holders "\"Free Software Foundation, Inc.; J\\ufffdrg\"")
generate(lost_letter "${mangled}" 1 "notices\\.txt:[0-9]+: U\\+FFFD, a letter lost: Copyright: [^\n]*J�rg")

# The GCC runtime is in every binary; without what the build knows of it,
# nothing is written.
string(JSON unknown REMOVE "${knowledge}" parts 2)
generate(unknown_part "${unknown}" 1 "knows no licence of (libgcc|libstdc\\+\\+|g\\+\\+-mingw|gcc-mingw)")
if(WIN32_TARGET)
  string(JSON unnamed REMOVE "${knowledge}" licences ZPL-2.1)
  generate(unknown_licence "${unnamed}" 1 "knows no SPDX name of ZPL-2.1")
endif()

# Inputs that are wrong: one line that names the file and what is wrong.
# A path in an expected pattern stands for itself, whatever its folder
# names hold.
function(literal path out)
  string(REGEX REPLACE "([][+.*()^$?|\\])" "\\\\\\1" escaped "${path}")
  set(${out} "${escaped}" PARENT_SCOPE)
endfunction()
literal("${WORK}" work)
generate(knowledge_not_json "{\"parts\": [" 1 "${work}/knowledge_not_json\\.json: not JSON")
string(JSON no_name REMOVE "${knowledge}" parts 0 name)
generate(knowledge_without_name "${no_name}" 1
  "${work}/knowledge_without_name\\.json: part 0 has no name")
file(COPY ${BUILD}/link-maps/ DESTINATION ${WORK}/maps)
file(GLOB map_files ${WORK}/maps/*.map)
list(GET map_files 0 map_file)
file(APPEND ${map_file} "/usr/lib/libsomething.a(README.txt)\n")
set(maps ${WORK}/maps)
literal("${map_file}" map_pattern)
generate(member_not_object "${knowledge}" 1
  "${map_pattern}:[0-9]+: archive member README\\.txt is no object file")
