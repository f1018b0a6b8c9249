# One CTest entry per test program. Under Wine every program start costs a
# process launch, so cases are not split into separate CTest entries.
if(CMAKE_CROSSCOMPILING)
  set(TESMO_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix")
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    # 64-bit Wine as scripts/setup.sh extracts it; its loader and server are
    # named in the environment, so that every program it starts uses them.
    set(TESMO_WINE64_ROOT "${CMAKE_SOURCE_DIR}/build/wine64" CACHE PATH "64-bit Wine, extracted by scripts/setup.sh")
    if(NOT EXISTS "${TESMO_WINE64_ROOT}/.complete")
      message(WARNING "64-bit Wine missing in ${TESMO_WINE64_ROOT}: run scripts/setup.sh")
    endif()
    set(TESMO_WINE "${TESMO_WINE64_ROOT}/usr/lib/wine/wine64")
    set(TESMO_WINESERVER "${TESMO_WINE64_ROOT}/usr/lib/wine/wineserver64")
    set(TESMO_WINE_ENVIRONMENT "export WINELOADER=\"${TESMO_WINE}\" WINESERVER=\"${TESMO_WINESERVER}\"")
    # The 32-bit build, whose programs some tests run beside this build's in one prefix.
    set(TESMO_PEER_BUILD "${CMAKE_SOURCE_DIR}/build/win" CACHE PATH "The 32-bit Windows build")
  else()
    set(TESMO_WINE wine)
    set(TESMO_WINESERVER wineserver)
    set(TESMO_WINE_ENVIRONMENT "# The system's Wine.")
  endif()
  configure_file("${CMAKE_SOURCE_DIR}/scripts/wine-run.in" "${CMAKE_BINARY_DIR}/wine-run" @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_BINARY_DIR}/wine-run")
  set(TESMO_GTEST_MAIN gtest_main)
else()
  set(TESMO_GTEST_MAIN GTest::gtest_main)
endif()

# Tests that run Windows programs share one Wine server per prefix, held
# from before the first of them to after the last (scripts/wine-run.in says
# why). tesmo_hold_wine_server(fixture [PREFIX dir]) adds the hold and the
# release; PREFIX names another prefix than the build's own.
function(tesmo_hold_wine_server fixture)
  cmake_parse_arguments(arg "" "PREFIX" "" ${ARGN})
  add_test(NAME ${fixture}_hold COMMAND ${CMAKE_BINARY_DIR}/wine-run --hold-server)
  add_test(NAME ${fixture}_release COMMAND ${CMAKE_BINARY_DIR}/wine-run --release-server)
  set_tests_properties(${fixture}_hold PROPERTIES FIXTURES_SETUP ${fixture})
  set_tests_properties(${fixture}_release PROPERTIES FIXTURES_CLEANUP ${fixture})
  if(arg_PREFIX)
    set_tests_properties(${fixture}_hold ${fixture}_release PROPERTIES ENVIRONMENT "TESMO_WINEPREFIX=${arg_PREFIX}")
  endif()
endfunction()

# tesmo_add_test(name COMMAND...): add_test for a test that runs programs of
# the build, which under Wine use the build prefix's held server.
function(tesmo_add_test name)
  add_test(NAME ${name} ${ARGN})
  if(CMAKE_CROSSCOMPILING)
    set_property(TEST ${name} APPEND PROPERTY FIXTURES_REQUIRED wine_server)
  endif()
endfunction()

# tesmo_test(name source... [LIBS lib...])
function(tesmo_test name)
  cmake_parse_arguments(arg "" "" "LIBS" ${ARGN})
  add_executable(${name} ${arg_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE tesmo_product_layers ${TESMO_GTEST_MAIN} ${arg_LIBS})
  tesmo_add_test(${name} COMMAND ${name})
endfunction()
