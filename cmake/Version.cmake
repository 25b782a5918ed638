# Everything that carries the version is made from the project version:
# the chief header, the Windows version resource and the release string.
set(TORVANE_GENERATED ${CMAKE_BINARY_DIR}/generated)
foreach(file torvane.h version.h)
  configure_file(${PROJECT_SOURCE_DIR}/interface/${file}.in ${TORVANE_GENERATED}/interface/${file}
    @ONLY)
endforeach()
target_include_directories(torvane_options INTERFACE ${TORVANE_GENERATED})

# Who publishes the release: the version resources' CompanyName and
# LegalCopyright, and the Windows Installer packages' Manufacturer, which
# deployment and application-control rules read.
set(TORVANE_COMPANY_NAME "Torvane" CACHE STRING
  "Publisher: CompanyName of the version resources, Manufacturer of the packages")
set(TORVANE_LEGAL_COPYRIGHT "Copyright (C) the Torvane authors" CACHE STRING
  "LegalCopyright of the version resources")

# The version resource of a Windows binary, from interface/version.rc.in.
# windres hands the names it is given to the preprocessor through the shell,
# which a folder name with a quote or a parenthesis breaks: the resource is
# compiled from inside its folder, by relative names.
function(torvane_version_resource target file type description)
  foreach(text TORVANE_COMPANY_NAME TORVANE_LEGAL_COPYRIGHT file description)
    string(REPLACE "\\" "\\\\" rc_${text} "${${text}}")
    string(REPLACE "\"" "\"\"" rc_${text} "${rc_${text}}")
  endforeach()
  set(rc_type ${type})
  set(resource ${TORVANE_GENERATED}/interface/${file}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/interface/version.rc.in ${resource} @ONLY)
  add_custom_command(OUTPUT ${resource}.obj
    COMMAND ${CMAKE_RC_COMPILER} -c 65001 -O coff -i ${file}.rc -o ${file}.rc.obj
    WORKING_DIRECTORY ${TORVANE_GENERATED}/interface
    DEPENDS ${resource}
    COMMENT "Version resource of ${file}" VERBATIM)
  set_source_files_properties(${resource}.obj PROPERTIES EXTERNAL_OBJECT TRUE)
  target_sources(${target} PRIVATE ${resource}.obj)
endfunction()
