# What objdump -p says of a PE file's headers, for the checks of the
# Windows binaries (OBJDUMP names the objdump of their platform).
function(torvane_pe_headers file out)
  execute_process(COMMAND ${OBJDUMP} -p ${file} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "objdump failed on ${file}")
  endif()
  set(${out} "${dump}" PARENT_SCOPE)
endfunction()
