# cmake -DOBJDUMP=... -DMODULE=... -DMSVC_NAMES=... -P check_exports.cmake
# The export table names the plain functions and the data undecorated, and
# the class members under both compilers' names.
execute_process(COMMAND ${OBJDUMP} -p ${MODULE} OUTPUT_VARIABLE table RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot read the export table of ${MODULE}")
endif()
foreach(name StartHook StartHookForThreadID StopHook fntesmo ntesmo _ZN6CtesmoC1Ev _ZN6CtesmoaSERKS_ ${MSVC_NAMES})
  string(REGEX REPLACE "([?@$])" "\\\\\\1" pattern "${name}")
  if(NOT table MATCHES "\\] ${pattern}\n")
    message(FATAL_ERROR "${name} is not exported")
  endif()
endforeach()
