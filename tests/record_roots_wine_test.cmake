cmake_minimum_required(VERSION 3.25)
# torvane-host.exe --summary --record-roots under Wine, the rule of the
# Linux test through CryptoAPI: a record the tool made, signed with its
# machine's certificate under the plant's root (record_signing.py), is
# counted and names its signer; the same record edited, one signed under
# another root, one by another machine's certificate, one by a certificate
# that names it only by its CN beside an email address or is a CA's, and
# one with a byte after its signature are set aside,
# each with its reason, exit status 5 (4, and no machine left).
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/pki)
string(REPLACE "|" ";" emulator "${EMULATOR}")
include(${CMAKE_CURRENT_LIST_DIR}/emulated_process.cmake)

function(python label)
  execute_process(COMMAND ${PYTHON} ${ARGN} RESULT_VARIABLE failed ERROR_VARIABLE why)
  if(failed)
    message(SEND_ERROR "${label}: ${why}")
  endif()
endfunction()

torvane_run("the record" 0 ${emulator} ${HOST} --check --library ${LIBRARY}
  --report-in ${WORK}/made)
file(GLOB made ${WORK}/made/*.json)
file(READ ${made} record)
string(JSON machine GET "${record}" machine name)
python("the root" ${SIGNING} root ${WORK}/pki/root --name "Plant Root CA")
python("another root" ${SIGNING} root ${WORK}/pki/other --name "Other Root CA")
python("its certificate" ${SIGNING} machine ${WORK}/pki/own.pem --issuer ${WORK}/pki/root
  --dns ${machine})
python("under another root" ${SIGNING} machine ${WORK}/pki/other.pem --issuer ${WORK}/pki/other
  --dns ${machine})
python("another machine's" ${SIGNING} machine ${WORK}/pki/another.pem --issuer ${WORK}/pki/root
  --dns ${machine}-2)
# Certificates that name the machine only where they should not: by the CN
# beside an email address its only alternative name, or as a CA's.
python("email only" ${SIGNING} machine ${WORK}/pki/email-only.pem --issuer ${WORK}/pki/root
  --dns ${machine} --email-only)
python("a CA's" ${SIGNING} machine ${WORK}/pki/ca.pem --issuer ${WORK}/pki/root --dns ${machine}
  --ca)
get_filename_component(name ${made} NAME)
foreach(case genuine edited other-root another email-only ca trailing)
  file(COPY ${made} DESTINATION ${WORK}/${case})
endforeach()
python("genuine" ${SIGNING} sign ${WORK}/genuine/${name} ${WORK}/pki/own.pem)
python("edited" ${SIGNING} sign ${WORK}/edited/${name} ${WORK}/pki/own.pem)
file(READ ${WORK}/edited/${name} edited)
string(REPLACE "\"pass\"" "\"fail\"" edited "${edited}")
file(WRITE ${WORK}/edited/${name} "${edited}")
python("other-root" ${SIGNING} sign ${WORK}/other-root/${name} ${WORK}/pki/other.pem)
python("another" ${SIGNING} sign ${WORK}/another/${name} ${WORK}/pki/another.pem)
python("email-only" ${SIGNING} sign ${WORK}/email-only/${name} ${WORK}/pki/email-only.pem)
python("ca" ${SIGNING} sign ${WORK}/ca/${name} ${WORK}/pki/ca.pem)
python("trailing" ${SIGNING} sign ${WORK}/trailing/${name} ${WORK}/pki/own.pem)
file(APPEND ${WORK}/trailing/${name}.p7s "x")

torvane_run("genuine" 0 ${emulator} ${HOST} --summary ${WORK}/genuine --report ${WORK}/genuine-summary
  --record-roots ${WORK}/pki/root.pem)
file(READ ${WORK}/genuine-summary.json summary)
if(NOT summary MATCHES "\"authentication\": \"signed by CN=${machine}\\.plant\\.example, certificate [0-9a-f]+\""
    OR NOT summary MATCHES "\"set_aside\": \\[\\]")
  message(SEND_ERROR "genuine: not counted, or its signer not named:\n${summary}")
endif()
foreach(case "edited=does not verify over its bytes"
    "other-root=not issued under the roots given" "another=does not name its machine"
    "email-only=certificate of  \\(.*does not name its machine" "ca=certificate is a CA's"
    "trailing=no detached CMS signature")
  string(REPLACE "=" ";" case "${case}")
  list(GET case 0 folder)
  list(GET case 1 why)
  torvane_run("${folder}" 5 ${emulator} ${HOST} --summary ${WORK}/${folder}
    --report ${WORK}/${folder}-summary --record-roots ${WORK}/pki/root.pem)
  if(NOT err MATCHES "${name}: set aside: [^\n]*${why}")
    message(SEND_ERROR "${folder}: not set aside for \"${why}\":\n${err}")
  endif()
endforeach()
