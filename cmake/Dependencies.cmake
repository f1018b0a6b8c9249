# Third-party code comes from Debian only: the -dev packages natively, and
# for the mingw build Debian's source packages (fetched by scripts/setup.sh)
# and /usr/src/googletest, compiled here with the cross toolchain.

set(TESMO_DEPS_DIR "${CMAKE_SOURCE_DIR}/build/deps" CACHE PATH
    "Folder holding Debian's http-parser, libjsoncpp and nghttp2 sources")

add_library(tesmo::boost INTERFACE IMPORTED)
add_library(tesmo::jsoncpp INTERFACE IMPORTED)
add_library(tesmo::http_parser INTERFACE IMPORTED)
add_library(tesmo::nghttp2 UNKNOWN IMPORTED)

if(CMAKE_CROSSCOMPILING)
  # Boost's headers without putting /usr/include itself on the include path.
  set(boost_root "${CMAKE_BINARY_DIR}/boost-include")
  file(MAKE_DIRECTORY "${boost_root}")
  file(CREATE_LINK /usr/include/boost "${boost_root}/boost" SYMBOLIC)
  set_target_properties(tesmo::boost PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${boost_root}")

  file(GLOB http_parser_dir LIST_DIRECTORIES true "${TESMO_DEPS_DIR}/http-parser-*")
  file(GLOB jsoncpp_dir LIST_DIRECTORIES true "${TESMO_DEPS_DIR}/libjsoncpp-*")
  if(NOT http_parser_dir OR NOT jsoncpp_dir)
    message(FATAL_ERROR "Debian sources missing in ${TESMO_DEPS_DIR}: run scripts/setup.sh")
  endif()

  add_library(http_parser_src STATIC "${http_parser_dir}/http_parser.c")
  target_include_directories(http_parser_src SYSTEM PUBLIC "${http_parser_dir}")
  # As Debian builds its libhttp-parser, so that both builds parse alike.
  target_compile_definitions(http_parser_src PRIVATE HTTP_PARSER_STRICT=0)
  set_target_properties(tesmo::http_parser PROPERTIES INTERFACE_LINK_LIBRARIES http_parser_src)

  add_library(jsoncpp_src STATIC
    "${jsoncpp_dir}/src/lib_json/json_reader.cpp"
    "${jsoncpp_dir}/src/lib_json/json_value.cpp"
    "${jsoncpp_dir}/src/lib_json/json_writer.cpp")
  target_include_directories(jsoncpp_src SYSTEM PUBLIC "${jsoncpp_dir}/include")
  set_target_properties(tesmo::jsoncpp PROPERTIES INTERFACE_LINK_LIBRARIES jsoncpp_src)

  # nghttp2 through its own CMake build, with this build's toolchain, so that
  # any mingw toolchain file builds it unchanged. Only its library is made.
  # Its clock is Windows' own: with winpthread's clock_gettime found, 1.52's
  # fallback for that clock is left undefined and its session does not link.
  file(GLOB nghttp2_dir LIST_DIRECTORIES true "${TESMO_DEPS_DIR}/nghttp2-*")
  if(NOT nghttp2_dir)
    message(FATAL_ERROR "Debian's nghttp2 source missing in ${TESMO_DEPS_DIR}: run scripts/setup.sh")
  endif()
  include(ExternalProject)
  set(nghttp2_root "${CMAKE_BINARY_DIR}/nghttp2")
  set(nghttp2_lib "${nghttp2_root}/lib/libnghttp2.a")
  ExternalProject_Add(nghttp2_build
    SOURCE_DIR "${nghttp2_dir}"
    BINARY_DIR "${nghttp2_root}-build"
    INSTALL_DIR "${nghttp2_root}"
    CMAKE_ARGS "-DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}" -DCMAKE_BUILD_TYPE=Release
               "-DCMAKE_C_FLAGS_RELEASE=${CMAKE_C_FLAGS_RELEASE}" "-DCMAKE_INSTALL_PREFIX=<INSTALL_DIR>"
               -DCMAKE_INSTALL_LIBDIR=lib -DENABLE_LIB_ONLY=ON -DENABLE_STATIC_LIB=ON -DENABLE_SHARED_LIB=OFF
               -DENABLE_DOC=OFF -DHAVE_CLOCK_GETTIME=
    BUILD_BYPRODUCTS "${nghttp2_lib}")
  file(MAKE_DIRECTORY "${nghttp2_root}/include")
  set_target_properties(tesmo::nghttp2 PROPERTIES IMPORTED_LOCATION "${nghttp2_lib}"
    INTERFACE_INCLUDE_DIRECTORIES "${nghttp2_root}/include" INTERFACE_COMPILE_DEFINITIONS NGHTTP2_STATICLIB)
  add_dependencies(tesmo::nghttp2 nghttp2_build)

  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
else()
  find_path(boost_include boost/regex.hpp REQUIRED)
  set_target_properties(tesmo::boost PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${boost_include}")

  find_path(jsoncpp_include json/json.h PATH_SUFFIXES jsoncpp REQUIRED)
  find_library(jsoncpp_lib jsoncpp REQUIRED)
  set_target_properties(tesmo::jsoncpp PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${jsoncpp_include}" INTERFACE_LINK_LIBRARIES "${jsoncpp_lib}")

  find_path(http_parser_include http_parser.h REQUIRED)
  find_library(http_parser_lib http_parser REQUIRED)
  set_target_properties(tesmo::http_parser PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${http_parser_include}" INTERFACE_LINK_LIBRARIES "${http_parser_lib}")

  find_path(nghttp2_include nghttp2/nghttp2.h REQUIRED)
  find_library(nghttp2_lib nghttp2 REQUIRED)
  set_target_properties(tesmo::nghttp2 PROPERTIES
    IMPORTED_LOCATION "${nghttp2_lib}" INTERFACE_INCLUDE_DIRECTORIES "${nghttp2_include}")

  find_package(GTest REQUIRED)
endif()
