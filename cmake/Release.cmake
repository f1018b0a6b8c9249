# What the release package ships, built with each Windows build: tesmo.dll
# stripped, its debug information in tesmo.dll.debug (found through the
# DLL's debug link), the SDK (headers, import libraries for mingw and for
# Microsoft's linker, the reader in C++ and in C) and the examples. The
# end-to-end tests load this stripped DLL and build the examples against
# an installed package. The 32-bit build makes the package, with the 64-bit
# build's files under x64/.
find_program(LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED)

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

# The DLL's exports as other tools take them (lib /def, dlltool): the build's
# own list without the internal names.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(entry_def "${CMAKE_SOURCE_DIR}/src/entry/tesmo_x64.def")
  set(architecture 64-bit)
  set(dlltool_machine i386:x86-64)
  set(symbol_prefix "")
else()
  set(entry_def "${CMAKE_SOURCE_DIR}/src/entry/tesmo.def")
  set(architecture 32-bit)
  set(dlltool_machine i386)
  set(symbol_prefix "_")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${entry_def}")
file(STRINGS "${entry_def}" def_lines)
set(shipped_def "; The names tesmo.dll exports (include/tesmo.h), ${architecture}.\n")
foreach(line ${def_lines})
  if(NOT line MATCHES "^;")
    string(REGEX REPLACE " = .*" "" line "${line}")
    string(APPEND shipped_def "${line}\n")
  endif()
endforeach()
file(GENERATE OUTPUT "${TESMO_RELEASE_DIR}/tesmo.def" CONTENT "${shipped_def}")

# Import libraries for Microsoft's linker, from the same lists.
set(msvc_libraries "${TESMO_RELEASE_DIR}/tesmo.lib" "${TESMO_RELEASE_DIR}/tesmo_reader_c.lib")
add_custom_command(
  OUTPUT ${msvc_libraries}
  COMMAND ${LLVM_DLLTOOL} -m ${dlltool_machine} -D tesmo.dll -d "${TESMO_RELEASE_DIR}/tesmo.def" -l "${TESMO_RELEASE_DIR}/tesmo.lib"
  COMMAND ${LLVM_DLLTOOL} -m ${dlltool_machine} -D tesmo_reader_c.dll -d "${CMAKE_SOURCE_DIR}/src/reader/tesmo_reader_c.def"
          -l "${TESMO_RELEASE_DIR}/tesmo_reader_c.lib"
  DEPENDS "${TESMO_RELEASE_DIR}/tesmo.def" "${CMAKE_SOURCE_DIR}/src/reader/tesmo_reader_c.def"
  COMMENT "Import libraries for Microsoft's linker")

# The C++ reader for mingw users: one object with only what it calls of the
# layers below, nothing of ours global but its interface.
set(reader_archive "${TESMO_RELEASE_DIR}/libtesmo_reader.a")
set(reader_layers tesmo_channel tesmo_support tesmo_platform jsoncpp_src)
add_custom_command(
  OUTPUT "${reader_archive}"
  COMMAND ${CMAKE_COMMAND} -DLD=${CMAKE_LINKER} -DOBJCOPY=${CMAKE_OBJCOPY} -DOBJDUMP=${CMAKE_OBJDUMP} -DAR=${CMAKE_AR}
          "-DOUTPUT=${reader_archive}" "-DREADER=$<TARGET_FILE:tesmo_reader>" "-DSYMBOL_PREFIX=${symbol_prefix}"
          "-DLAYERS=$<TARGET_FILE:tesmo_channel>|$<TARGET_FILE:tesmo_support>|$<TARGET_FILE:tesmo_platform>|$<TARGET_FILE:jsoncpp_src>"
          -P "${CMAKE_SOURCE_DIR}/cmake/ReaderArchive.cmake"
  DEPENDS tesmo_reader ${reader_layers} "${CMAKE_SOURCE_DIR}/cmake/ReaderArchive.cmake"
  COMMENT "Bundling the C++ reader library"
  VERBATIM)

set(release_files "${TESMO_SHIPPED_DLL}" "${reader_archive}" ${msvc_libraries})
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  # The 64-bit files ship in the 32-bit build's package, under x64/: the
  # programs stripped here, with this build's binutils, and the mingw import
  # libraries beside them.
  foreach(file ringreader.exe tesmo-launch.exe tesmo_reader_c.dll)
    get_filename_component(program "${file}" NAME_WE)
    add_custom_command(
      OUTPUT "${TESMO_RELEASE_DIR}/${file}"
      COMMAND ${CMAKE_OBJCOPY} --strip-all "$<TARGET_FILE:${program}>" "${TESMO_RELEASE_DIR}/${file}"
      DEPENDS ${program} "${TESMO_SHIPPED_DLL}"
      COMMENT "Stripping ${file} for the package")
    list(APPEND release_files "${TESMO_RELEASE_DIR}/${file}")
  endforeach()
  foreach(program tesmo tesmo_reader_c)
    add_custom_command(
      OUTPUT "${TESMO_RELEASE_DIR}/lib${program}.dll.a"
      COMMAND ${CMAKE_COMMAND} -E copy "$<TARGET_LINKER_FILE:${program}>" "${TESMO_RELEASE_DIR}/lib${program}.dll.a"
      DEPENDS ${program} "${TESMO_SHIPPED_DLL}"
      COMMENT "The import library of ${program} for the package")
    list(APPEND release_files "${TESMO_RELEASE_DIR}/lib${program}.dll.a")
  endforeach()
  add_custom_target(tesmo_release_files ALL DEPENDS ${release_files})
  return()
endif()

add_custom_target(tesmo_release_files ALL DEPENDS ${release_files})
add_dependencies(tesmo_release_files tesmo_reader_c ringreader tesmo-launch)

install(FILES "${TESMO_SHIPPED_DLL}" "${TESMO_RELEASE_DIR}/tesmo.dll.debug" DESTINATION bin)
install(TARGETS ringreader tesmo-launch RUNTIME DESTINATION bin)
install(TARGETS tesmo_reader_c RUNTIME DESTINATION bin ARCHIVE DESTINATION lib)
install(FILES "$<TARGET_LINKER_FILE:tesmo>" "${TESMO_RELEASE_DIR}/tesmo.def" ${msvc_libraries} "${reader_archive}"
        DESTINATION lib)
install(FILES "${CMAKE_SOURCE_DIR}/src/entry/tesmo.h" "${CMAKE_SOURCE_DIR}/src/reader/tesmo_reader.h"
              "${CMAKE_SOURCE_DIR}/src/reader/tesmo_reader_c.h" DESTINATION include)
install(DIRECTORY "${CMAKE_SOURCE_DIR}/examples/" DESTINATION examples)
# The same for 64-bit browsers and applications, from the 64-bit build's
# release files (scripts/release.sh builds them first). The two launchers
# find each other by these folders, bin/ and x64/bin/ (tools/launcher).
set(TESMO_X64_RELEASE_DIR "${CMAKE_SOURCE_DIR}/build/win64/release-files" CACHE PATH
    "The 64-bit build's release files, shipped under x64/")
set(x64 "${TESMO_X64_RELEASE_DIR}")
install(FILES "${x64}/tesmo.dll" "${x64}/tesmo.dll.debug" "${x64}/ringreader.exe" "${x64}/tesmo-launch.exe"
              "${x64}/tesmo_reader_c.dll" DESTINATION x64/bin)
install(FILES "${x64}/libtesmo.dll.a" "${x64}/libtesmo_reader_c.dll.a" "${x64}/tesmo.def" "${x64}/tesmo.lib"
              "${x64}/tesmo_reader_c.lib" "${x64}/libtesmo_reader.a" DESTINATION x64/lib)
install(FILES "${CMAKE_SOURCE_DIR}/docs/integration.md" DESTINATION doc)
install(FILES "${CMAKE_SOURCE_DIR}/LICENSE" DESTINATION .)

set(CPACK_PACKAGE_NAME tesmo)
set(CPACK_PACKAGE_VENDOR tesmo)
set(CPACK_PACKAGE_VERSION ${TESMO_VERSION})
set(CPACK_GENERATOR ZIP)
# The tools go in stripped too (the DLL is stripped above, with its debug link).
set(CPACK_STRIP_FILES TRUE)
set(CPACK_PACKAGE_FILE_NAME "tesmo-${CPACK_PACKAGE_VERSION}-win32")
set(CPACK_RESOURCE_FILE_LICENSE "${CMAKE_SOURCE_DIR}/LICENSE")
include(CPack)
