# cmake -DOBJDUMP=... -DMODULE=... -P check_exports.cmake
# The export table names the plain functions and the data undecorated.
execute_process(COMMAND ${OBJDUMP} -p ${MODULE} OUTPUT_VARIABLE table RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot read the export table of ${MODULE}")
endif()
foreach(name StartHook StartHookForThreadID StopHook fntesmo ntesmo _ZN6CtesmoC1Ev _ZN6CtesmoaSERKS_)
  if(NOT table MATCHES "\\] ${name}\n")
    message(FATAL_ERROR "${name} is not exported")
  endif()
endforeach()
