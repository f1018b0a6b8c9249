# cmake -DLD=... -DOBJCOPY=... -DOBJDUMP=... -DAR=... -DOUTPUT=lib.a -DREADER=reader.a -DLAYERS=a.a|b.a
#       -DSYMBOL_PREFIX=_ -P ReaderArchive.cmake
#
# The C++ reader library as the package ships it: one object that holds the
# reader and only what it calls of the layers below (no hook engine), with
# every symbol but the reader's interface (tesmo::, tesmo_*) made local, so
# that none of ours meets one of the application's. Symbols of sections the
# linker folds (inline functions, template instances) stay as they are.
# SYMBOL_PREFIX is what the target puts before C names: "_" on 32-bit x86,
# nothing on x64.
cmake_minimum_required(VERSION 3.20)
get_filename_component(work "${OUTPUT}" DIRECTORY)
string(REPLACE "|" ";" LAYERS "${LAYERS}")
set(object "${work}/tesmo_reader.o")
# Without debug information from the start: its references to the duplicate
# copies of inline functions that this link drops would stay as undefined
# symbols named like the kept copies' sections, and objcopy below would then
# point the kept unwind tables (x64 .pdata) at those, which no program links.
execute_process(COMMAND "${LD}" -r --strip-debug -o "${object}" --whole-archive "${READER}" --no-whole-archive
                        ${LAYERS}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot link the reader's object")
endif()

execute_process(COMMAND "${OBJDUMP}" -h "${object}" OUTPUT_FILE "${work}/tesmo_reader.sections")
execute_process(COMMAND "${OBJDUMP}" -t "${object}" OUTPUT_FILE "${work}/tesmo_reader.symbols")
# The symbols of the sections the linker folds: "(COMDAT name number)".
file(STRINGS "${work}/tesmo_reader.sections" comdats REGEX "\\(COMDAT [^ ]+ [0-9]+\\)")
set(folded "")
foreach(line ${comdats})
  string(REGEX REPLACE ".*\\(COMDAT ([^ ]+) [0-9]+\\).*" "\\1" name "${line}")
  list(APPEND folded "${name}")
endforeach()
# Every external symbol defined in a section: "(sec N)...(scl   2) ... name", N > 0.
file(STRINGS "${work}/tesmo_reader.symbols" externals REGEX "\\(sec +[1-9][0-9]*\\).*\\(scl +2\\)")
set(local "")
foreach(line ${externals})
  string(REGEX REPLACE ".* ([^ ]+)$" "\\1" name "${line}")
  if(name MATCHES "^${SYMBOL_PREFIX}(_ZN5tesmo|_ZNK5tesmo|_ZT[VIS]N5tesmo|tesmo_)" OR name IN_LIST folded)
    continue()
  endif()
  string(APPEND local "${name}\n")
endforeach()
file(WRITE "${work}/tesmo_reader.local" "${local}")
execute_process(COMMAND "${OBJCOPY}" "--localize-symbols=${work}/tesmo_reader.local" "${object}"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot make the reader's internal symbols local")
endif()
file(REMOVE "${OUTPUT}")
execute_process(COMMAND "${AR}" rcs "${OUTPUT}" "${object}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot make ${OUTPUT}")
endif()
file(REMOVE "${object}" "${work}/tesmo_reader.sections" "${work}/tesmo_reader.symbols" "${work}/tesmo_reader.local")
