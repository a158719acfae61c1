# The lean Linux build: libcurl built from Debian's curl source package with
# only HTTP and HTTPS (scripts/deps/build-curl.sh), linked statically together
# with the static OpenSSL, nghttp2 and zlib archives of their Debian -dev
# packages. glibc stays shared; libidn2 is opened at run time. Defines CURL::libcurl
# and ZLIB::ZLIB as find_package would, and writes the notices of what is
# linked in to <build>/licenses.
set(TAVROLIN_DEPS_DIR "${PROJECT_SOURCE_DIR}/build-deps" CACHE PATH
    "Where the lean build keeps Debian's curl source and the libcurl built from it")
set(_lean_dir "${TAVROLIN_DEPS_DIR}/linux-${CMAKE_SYSTEM_PROCESSOR}")
set(_lean_prefix "${_lean_dir}/prefix")

# Builds only when missing or out of date; the first time takes a few minutes.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env TAVROLIN_DEPS_DIR=${TAVROLIN_DEPS_DIR}
          bash ${PROJECT_SOURCE_DIR}/scripts/deps/build-curl.sh openssl ${_lean_dir}/curl-build ${_lean_prefix}
  RESULT_VARIABLE _lean_result)
if(NOT _lean_result EQUAL 0)
  message(FATAL_ERROR "The minimal libcurl could not be built (see above). "
                      "-DTAVROLIN_LEAN=OFF links the distribution's libcurl instead.")
endif()

set(OPENSSL_USE_STATIC_LIBS TRUE)
find_package(OpenSSL 3 REQUIRED)
# zlib's archive by its own name: find_package(ZLIB) would keep the shared
# library that a build directory configured without the lean build found.
find_library(ZLIB_STATIC_LIBRARY NAMES libz.a REQUIRED)
find_path(ZLIB_STATIC_INCLUDE_DIR NAMES zlib.h REQUIRED)
add_library(ZLIB::ZLIB STATIC IMPORTED)
set_target_properties(ZLIB::ZLIB PROPERTIES
  IMPORTED_LOCATION "${ZLIB_STATIC_LIBRARY}"
  INTERFACE_INCLUDE_DIRECTORIES "${ZLIB_STATIC_INCLUDE_DIR}")
find_library(NGHTTP2_STATIC_LIBRARY NAMES libnghttp2.a REQUIRED)
find_package(Threads REQUIRED)

add_library(CURL::libcurl STATIC IMPORTED)
set_target_properties(CURL::libcurl PROPERTIES
  IMPORTED_LOCATION "${_lean_prefix}/lib/libcurl.a"
  INTERFACE_INCLUDE_DIRECTORIES "${_lean_prefix}/include"
  INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB
  INTERFACE_LINK_LIBRARIES "${NGHTTP2_STATIC_LIBRARY};OpenSSL::SSL;OpenSSL::Crypto;ZLIB::ZLIB;Threads::Threads;${CMAKE_DL_LIBS}")

execute_process(
  COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/deps/notices.sh linux ${CMAKE_BINARY_DIR}/licenses ${_lean_prefix}
  RESULT_VARIABLE _notices_result)
if(NOT _notices_result EQUAL 0)
  message(FATAL_ERROR "The licence notices could not be gathered (see above).")
endif()
