cmake_minimum_required(VERSION 3.25)
# torvane-host --check with --sign-with machine or a fingerprint under
# Wine: this computer's certificates, under a throwaway root, imported into
# the local machine's My store with their keys in the machine key set of the
# RSA and AES provider, as an enrolment leaves them, beside one of another
# computer's (the newest), an expired one, one for server authentication
# only and one without its key, each of them newer than this computer's
# good one. "machine" chooses that good one alone; a fingerprint chooses
# its certificate; each record comes as three files that openssl verifies
# under the root; one without a key there, or none of that fingerprint, is
# refused before the check in one line, and nothing is written.
include(${CMAKE_CURRENT_LIST_DIR}/emulated_process.cmake)
string(REPLACE "|" ";" emulator "${EMULATOR}")
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/keys)

macro(run_host label expected_status)
  torvane_run("${label}" ${expected_status} ${emulator} ${HOST} --check --library ${LIBRARY}
    ${ARGN})
endmacro()
function(openssl)
  execute_process(COMMAND ${OPENSSL} ${ARGN} WORKING_DIRECTORY ${WORK}/keys OUTPUT_QUIET
    ERROR_VARIABLE why RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "openssl ${ARGN}: ${why}")
  endif()
endfunction()

# The computer's name as the record gives it.
run_host("unsigned" 0 --report ${WORK}/unsigned)
file(READ ${WORK}/unsigned.json record)
string(JSON computer GET "${record}" machine name)
string(TOLOWER "${computer}" lower)

file(WRITE ${WORK}/keys/index.txt "")
file(WRITE ${WORK}/keys/ca.cnf "[ca]
default_ca = throwaway
[throwaway]
database = index.txt
new_certs_dir = .
serial = serial
default_md = sha256
policy = anything
unique_subject = no
[anything]
commonName = supplied
organizationName = optional
[this]
extendedKeyUsage = clientAuth
subjectAltName = DNS:${lower}.plant.example
[other]
extendedKeyUsage = clientAuth
subjectAltName = DNS:other-pc.plant.example
[server]
extendedKeyUsage = serverAuth
subjectAltName = DNS:${lower}.plant.example
")
file(WRITE ${WORK}/keys/serial "01\n")
openssl(req -x509 -newkey rsa:2048 -nodes -keyout root.key -out root.pem -days 2
  -subj "/CN=Torvane Throwaway Root")
# Times minutes before now: each run's certificates newer than an earlier
# run's, which Wine's store keeps (it deletes none for good).
execute_process(COMMAND ${PYTHON} -c [=[
import datetime
now = datetime.datetime.now(datetime.timezone.utc)
print(";".join((now - datetime.timedelta(minutes=m)).strftime("%Y%m%d%H%M%SZ") for m in (10, 5, 4)))
]=] OUTPUT_VARIABLE times OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
list(GET times 0 older)
list(GET times 1 newer)
list(GET times 2 ended)
# name=extensions=start=end, each newer than this computer's good one.
foreach(certificate "this=this=${older}=20991231000000Z" "expired=this=${newer}=${ended}"
    "server=server=${newer}=20991231000000Z" "nokey=this=${newer}=20991231000000Z"
    "other=other=${newer}=20991231000000Z")
  string(REPLACE "=" ";" fields "${certificate}")
  list(GET fields 0 name)
  list(GET fields 1 extensions)
  list(GET fields 2 start)
  list(GET fields 3 end)
  openssl(req -newkey rsa:2048 -nodes -keyout ${name}.key -out ${name}.csr -utf8
    -subj "/O=Plant Prüf/CN=${name}.plant.example")
  openssl(ca -batch -config ca.cnf -cert root.pem -keyfile root.key -in ${name}.csr
    -out ${name}.pem -startdate ${start} -enddate ${end} -extensions ${extensions} -notext)
  openssl(rsa -in ${name}.key -outform "MS PRIVATEKEYBLOB" -out ${name}.blob)
  openssl(x509 -in ${name}.pem -outform DER -out ${name}.der)
  file(SHA256 ${WORK}/keys/${name}.der ${name}_sha256)
  file(SHA1 ${WORK}/keys/${name}.der ${name}_sha1)
endforeach()
torvane_execute_process(COMMAND ${emulator} ${IMPORTER} this.der this.blob expired.der expired.blob
  server.der server.blob nokey.der other.der other.blob WORKING_DIRECTORY ${WORK}/keys
  RESULT_VARIABLE failed ERROR_VARIABLE err)
if(failed)
  message(FATAL_ERROR "the certificates cannot be imported: ${err}")
endif()

function(check_record label base certificate)
  execute_process(COMMAND ${PYTHON} ${CHECKER} check ${base} --schema ${SCHEMA} --tool ${HOST}
    --file ${LIBRARY} --signed-by ${WORK}/keys/${certificate}.pem --root ${WORK}/keys/root.pem
    RESULT_VARIABLE failed ERROR_VARIABLE why)
  if(failed)
    message(SEND_ERROR "${label}: ${why}")
  else()
    message(STATUS "${label}: the record holds, signed by ${certificate}")
  endif()
endfunction()

string(TOUPPER "${other_sha1}" other_sha1_upper)
foreach(case "machine=machine=this" "a SHA-256 fingerprint=${other_sha256}=other"
    "a SHA-1 thumbprint in capitals=${other_sha1_upper}=other")
  string(REPLACE "=" ";" fields "${case}")
  list(GET fields 0 label)
  list(GET fields 1 named)
  list(GET fields 2 certificate)
  file(REMOVE_RECURSE ${WORK}/filed)
  torvane_execute_process(COMMAND ${emulator} ${HOST} --check --library ${LIBRARY}
    --report-in ${WORK}/filed --sign-with ${named} TIMEOUT ${HANG_SECONDS}
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(SEND_ERROR "${label}: exit status ${status}, not 0:\n${err}")
    continue()
  endif()
  file(GLOB filed RELATIVE ${WORK}/filed ${WORK}/filed/*)
  list(LENGTH filed count)
  if(NOT count EQUAL 3 OR NOT out MATCHES "\nrecord  [^\n]*, [^\n]*\\.json\\.p7s\n")
    message(SEND_ERROR "${label}: ${filed}, not three files, or not told so:\n${out}${err}")
    continue()
  endif()
  list(FILTER filed INCLUDE REGEX "\\.json$")
  string(REGEX REPLACE "\\.json$" "" base "${filed}")
  check_record("${label}" ${WORK}/filed/${base} ${certificate})
endforeach()

file(REMOVE_RECURSE ${WORK}/filed)
foreach(case "no key there=${nokey_sha256}=no private key"
    "neither machine nor a fingerprint=PC-01=neither machine"
    "a fingerprint not there=0000000000000000000000000000000000000000000000000000000000000000=no certificate of that fingerprint")
  string(REPLACE "=" ";" fields "${case}")
  list(GET fields 0 label)
  list(GET fields 1 named)
  list(GET fields 2 why)
  run_host("${label}" 2 --report-in ${WORK}/filed --report ${WORK}/refused --sign-with ${named})
  string(REGEX MATCHALL "\n" lines "${err}")
  list(LENGTH lines count)
  if(NOT count EQUAL 1 OR NOT err MATCHES "^torvane-host: cannot sign the record: [^\n]*${why}")
    message(SEND_ERROR "${label}: not one line that says \"${why}\":\n${err}")
  endif()
  if(out MATCHES "(^|\n)(ok|FAIL) " OR EXISTS ${WORK}/filed OR EXISTS ${WORK}/refused.json)
    message(SEND_ERROR "${label}: the check ran, or a file was written:\n${out}")
  endif()
  message(STATUS "${label}: exit status 2, ${err}")
endforeach()
