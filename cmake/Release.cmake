# What the release package ships, built with each Windows build: tesmo.dll
# stripped, its debug information in tesmo.dll.debug (found through the
# DLL's debug link), and the reader library as one archive that holds every
# object it needs. The end-to-end tests load this stripped DLL. The 32-bit
# build makes the package, with the 64-bit build's files under x64/.
set(reader_archive "${TESMO_RELEASE_DIR}/libtesmo_reader.a")

add_custom_command(
  OUTPUT "${TESMO_SHIPPED_DLL}" "${TESMO_RELEASE_DIR}/tesmo.dll.debug"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${TESMO_RELEASE_DIR}"
  COMMAND ${CMAKE_OBJCOPY} --only-keep-debug "$<TARGET_FILE:tesmo>" "${TESMO_RELEASE_DIR}/tesmo.dll.debug"
  COMMAND ${CMAKE_OBJCOPY} --strip-all "$<TARGET_FILE:tesmo>" "${TESMO_SHIPPED_DLL}.tmp"
  # The link is made from the debug file's folder, so it names the file only.
  COMMAND ${CMAKE_COMMAND} -E chdir "${TESMO_RELEASE_DIR}"
          ${CMAKE_OBJCOPY} --add-gnu-debuglink=tesmo.dll.debug tesmo.dll.tmp tesmo.dll
  COMMAND ${CMAKE_COMMAND} -E rm -f "${TESMO_SHIPPED_DLL}.tmp"
  DEPENDS tesmo
  COMMENT "Stripping tesmo.dll, its debug information beside it")

# One archive for the application: the reader and the layers below it.
set(reader_parts tesmo_reader tesmo_channel tesmo_support tesmo_platform jsoncpp_src)
set(mri "create ${reader_archive}\n")
foreach(part ${reader_parts})
  string(APPEND mri "addlib $<TARGET_FILE:${part}>\n")
endforeach()
string(APPEND mri "save\nend\n")
file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/reader_archive.mri" CONTENT "${mri}")
add_custom_command(
  OUTPUT "${reader_archive}"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${TESMO_RELEASE_DIR}"
  COMMAND ${CMAKE_COMMAND} -E rm -f "${reader_archive}"
  COMMAND ${CMAKE_AR} -M < "${CMAKE_BINARY_DIR}/reader_archive.mri"
  DEPENDS ${reader_parts} "${CMAKE_BINARY_DIR}/reader_archive.mri"
  COMMENT "Bundling the reader library")

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  # The 64-bit files ship in the 32-bit build's package, under x64/: the
  # tools stripped here, with this build's binutils.
  set(stripped_tools "")
  foreach(tool ringreader tesmo-launch)
    add_custom_command(
      OUTPUT "${TESMO_RELEASE_DIR}/${tool}.exe"
      COMMAND ${CMAKE_COMMAND} -E make_directory "${TESMO_RELEASE_DIR}"
      COMMAND ${CMAKE_OBJCOPY} --strip-all "$<TARGET_FILE:${tool}>" "${TESMO_RELEASE_DIR}/${tool}.exe"
      DEPENDS ${tool}
      COMMENT "Stripping ${tool}.exe for the package")
    list(APPEND stripped_tools "${TESMO_RELEASE_DIR}/${tool}.exe")
  endforeach()
  add_custom_target(tesmo_release_files ALL DEPENDS "${TESMO_SHIPPED_DLL}" "${reader_archive}" ${stripped_tools})
  return()
endif()

add_custom_target(tesmo_release_files ALL DEPENDS "${TESMO_SHIPPED_DLL}" "${reader_archive}")

install(FILES "${TESMO_SHIPPED_DLL}" "${TESMO_RELEASE_DIR}/tesmo.dll.debug" DESTINATION bin)
install(TARGETS ringreader tesmo-launch RUNTIME DESTINATION bin)
install(FILES "${reader_archive}" DESTINATION lib)
# The same for 64-bit browsers, from the 64-bit build's release files (scripts/release.sh builds them first).
set(TESMO_X64_RELEASE_DIR "${CMAKE_SOURCE_DIR}/build/win64/release-files" CACHE PATH
    "The 64-bit build's release files, shipped under x64/")
install(FILES "${TESMO_X64_RELEASE_DIR}/tesmo.dll" "${TESMO_X64_RELEASE_DIR}/tesmo.dll.debug"
              "${TESMO_X64_RELEASE_DIR}/ringreader.exe" "${TESMO_X64_RELEASE_DIR}/tesmo-launch.exe" DESTINATION x64/bin)
install(FILES "${TESMO_X64_RELEASE_DIR}/libtesmo_reader.a" DESTINATION x64/lib)
install(FILES "${CMAKE_SOURCE_DIR}/src/reader/tesmo_reader.h" DESTINATION include)
install(FILES "${CMAKE_SOURCE_DIR}/docs/integration.md" DESTINATION doc)
install(FILES "${CMAKE_SOURCE_DIR}/LICENSE" DESTINATION .)

set(CPACK_PACKAGE_NAME tesmo)
set(CPACK_PACKAGE_VENDOR tesmo)
set(CPACK_PACKAGE_VERSION 1.0.0)
set(CPACK_GENERATOR ZIP)
# The tools go in stripped too (the DLL is stripped above, with its debug link).
set(CPACK_STRIP_FILES TRUE)
set(CPACK_PACKAGE_FILE_NAME "tesmo-${CPACK_PACKAGE_VERSION}-win32")
set(CPACK_RESOURCE_FILE_LICENSE "${CMAKE_SOURCE_DIR}/LICENSE")
include(CPack)
