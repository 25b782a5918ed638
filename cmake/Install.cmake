# What `cmake --install` puts in place: the library, the host tool, the
# chief header, import libraries and the export table (Windows), the CMake
# package and the pkg-config file (Linux), and the documents with the
# notices.
include(CMakePackageConfigHelpers)

set(TORVANE_DOC_DIR share/doc/Torvane)

# Torvane::headers: the header alone, for hosts that load the library at run
# time; Torvane::Torvane: the header and the library to link with.
add_library(torvane_headers INTERFACE)
set_target_properties(torvane_headers PROPERTIES EXPORT_NAME headers)
target_include_directories(torvane_headers INTERFACE $<INSTALL_INTERFACE:include>)
target_link_libraries(Torvane INTERFACE torvane_headers)
set_target_properties(Torvane PROPERTIES EXPORT_NAME Torvane)

install(TARGETS Torvane torvane_headers EXPORT TorvaneTargets
  RUNTIME DESTINATION bin
  LIBRARY DESTINATION lib
  ARCHIVE DESTINATION lib)
install(TARGETS torvane-host RUNTIME DESTINATION bin)
install(FILES ${TORVANE_GENERATED}/interface/torvane.h DESTINATION include)

if(WIN32)
  # The import library in the form MSVC's linker reads, from the export
  # table itself; MinGW's libTorvane.dll.a comes with the DLL.
  find_program(TORVANE_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED)
  set(msvc_import_library ${CMAKE_BINARY_DIR}/lib/Torvane.lib)
  add_custom_command(OUTPUT ${msvc_import_library}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/lib
    COMMAND ${TORVANE_DLLTOOL} -m ${TORVANE_DLLTOOL_MACHINE} -d ${PROJECT_SOURCE_DIR}/interface/Torvane.def
      -D Torvane.dll -l ${msvc_import_library}
    DEPENDS ${PROJECT_SOURCE_DIR}/interface/Torvane.def
    COMMENT "Import library for MSVC's linker: Torvane.lib" VERBATIM)
  add_custom_target(torvane_msvc_import_library ALL DEPENDS ${msvc_import_library})
  install(FILES ${msvc_import_library} DESTINATION lib)
  # The export table itself, for a toolchain that makes an import library
  # of its own.
  install(FILES interface/Torvane.def DESTINATION lib)
else()
  configure_file(cmake/torvane.pc.in ${TORVANE_GENERATED}/torvane.pc @ONLY)
  install(FILES ${TORVANE_GENERATED}/torvane.pc DESTINATION lib/pkgconfig)
endif()

install(EXPORT TorvaneTargets NAMESPACE Torvane:: DESTINATION lib/cmake/Torvane)
configure_package_config_file(cmake/TorvaneConfig.cmake.in
  ${TORVANE_GENERATED}/TorvaneConfig.cmake INSTALL_DESTINATION lib/cmake/Torvane)
write_basic_package_version_file(${TORVANE_GENERATED}/TorvaneConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${TORVANE_GENERATED}/TorvaneConfig.cmake
  ${TORVANE_GENERATED}/TorvaneConfigVersion.cmake DESTINATION lib/cmake/Torvane)

# The guides, each also as a page (cmark-gfm, at build time): the
# integrator's everywhere, the deployment guide for plant IT with the
# Windows binaries.
find_program(TORVANE_CMARK_GFM cmark-gfm REQUIRED)
set(guides integrators-guide)
if(WIN32)
  list(APPEND guides deploying)
endif()
foreach(guide IN LISTS guides)
  set(page ${CMAKE_BINARY_DIR}/doc/${guide}.html)
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -DCMARK=${TORVANE_CMARK_GFM}
      -DGUIDE=${PROJECT_SOURCE_DIR}/doc/${guide}.md -DOUT=${page}
      -P ${PROJECT_SOURCE_DIR}/cmake/GuidePage.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/doc/${guide}.md ${PROJECT_SOURCE_DIR}/cmake/GuidePage.cmake
    COMMENT "doc/${guide}.md as a page" VERBATIM)
  add_custom_target(torvane_${guide}_page ALL DEPENDS ${page})
  install(FILES doc/${guide}.md ${page} DESTINATION ${TORVANE_DOC_DIR})
endforeach()
install(FILES doc/check-report.schema.json doc/fleet-summary.schema.json DESTINATION ${TORVANE_DOC_DIR})
# The notices and the software bill of materials of what the link maps and
# the compiled headers show went into the shipped binaries, with the
# licences of the Debian packages they came from (release/third_party.py).
# Paths go in as bracket arguments, so that any folder name survives.
# Debian's own Python, which python3-debian is for, whatever else is first
# on the PATH.
set(TORVANE_PYTHON /usr/bin/python3 CACHE FILEPATH "Debian's Python, with python3-debian")
if(WIN32)
  set(library_folder bin)
else()
  set(library_folder lib)
endif()
# A machine with what scripts/host installs has neither: say so first.
install(CODE "execute_process(COMMAND [==[${TORVANE_PYTHON}]==] -c \"import debian.copyright, pefile\"
  RESULT_VARIABLE missing OUTPUT_QUIET ERROR_QUIET)
if(NOT missing EQUAL 0)
  message(FATAL_ERROR [==[the notices and the bill of materials need Debian's Python, ${TORVANE_PYTHON}, with python3-debian and python3-pefile: apt-get install python3-debian python3-pefile]==])
endif()")
install(CODE "execute_process(COMMAND [==[${TORVANE_PYTHON}]==]
  [==[${PROJECT_SOURCE_DIR}/release/third_party.py]==] write
  --build [==[${CMAKE_BINARY_DIR}]==] --maps [==[${CMAKE_BINARY_DIR}/link-maps]==]
  --ninja [==[${CMAKE_MAKE_PROGRAM}]==] --source [==[${PROJECT_SOURCE_DIR}]==]
  --prefix \"\${CMAKE_INSTALL_PREFIX}\"
  --binary ${library_folder}/$<TARGET_FILE_NAME:Torvane>
  --binary bin/$<TARGET_FILE_NAME:torvane-host>
  --notices \"\${CMAKE_INSTALL_PREFIX}/${TORVANE_DOC_DIR}/THIRD-PARTY-NOTICES.txt\"
  --sbom \"\${CMAKE_INSTALL_PREFIX}/${TORVANE_DOC_DIR}/sbom.cdx.json\"
  --version ${PROJECT_VERSION} --platform ${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}
  COMMAND_ERROR_IS_FATAL ANY)")
