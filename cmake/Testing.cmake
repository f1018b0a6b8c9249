# One CTest entry per test program. Under Wine every program start costs a
# process launch, so cases are not split into separate CTest entries.
if(CMAKE_CROSSCOMPILING)
  set(TESMO_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix")
  configure_file("${CMAKE_SOURCE_DIR}/scripts/wine-run.in" "${CMAKE_BINARY_DIR}/wine-run" @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_BINARY_DIR}/wine-run")
  set(TESMO_GTEST_MAIN gtest_main)
else()
  set(TESMO_GTEST_MAIN GTest::gtest_main)
endif()

# tesmo_test(name source... [LIBS lib...])
function(tesmo_test name)
  cmake_parse_arguments(arg "" "" "LIBS" ${ARGN})
  add_executable(${name} ${arg_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE tesmo_product_layers ${TESMO_GTEST_MAIN} ${arg_LIBS})
  add_test(NAME ${name} COMMAND ${name})
endfunction()
