# torvane_copy_checkout(source destination): the checkout's files, without
# its build trees and its git folder, into destination (made new), for
# tests that run the documents' commands in a tree of their own.
function(torvane_copy_checkout source destination)
  file(REMOVE_RECURSE "${destination}")
  file(MAKE_DIRECTORY "${destination}")
  file(GLOB entries LIST_DIRECTORIES true RELATIVE "${source}" "${source}/*")
  foreach(entry IN LISTS entries)
    if(NOT entry MATCHES "^(build|\\.git)$")
      file(COPY "${source}/${entry}" DESTINATION "${destination}")
    endif()
  endforeach()
endfunction()
