# The lean Linux build: libcurl built from Debian's curl source package with
# only HTTP and HTTPS (scripts/deps/build-curl.sh), linked statically together
# with the static OpenSSL, nghttp2 and zlib archives of the Debian -dev
# packages that scripts/deps/versions pins, which that script unpacks into the
# same private prefix: the builder's installed packages do not decide what
# goes into the binary. glibc stays shared; libidn2 is opened at run time.
# Defines CURL::libcurl and ZLIB::ZLIB as find_package would, and writes the
# notices of what is linked in to <build>/licenses.
# The environment's TAVROLIN_DEPS_DIR, which the scripts take, is the default too.
if(DEFINED ENV{TAVROLIN_DEPS_DIR})
  set(_deps_default "$ENV{TAVROLIN_DEPS_DIR}")
else()
  set(_deps_default "${PROJECT_SOURCE_DIR}/build-deps")
endif()
set(TAVROLIN_DEPS_DIR "${_deps_default}" CACHE PATH
    "Where the lean build keeps Debian's sources and packages and the libcurl built from them")
set(_lean_dir "${TAVROLIN_DEPS_DIR}/linux-${CMAKE_SYSTEM_PROCESSOR}")
set(_lean_prefix "${_lean_dir}/prefix")

# Builds only when missing or out of date; the first time takes a few minutes.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env "TAVROLIN_DEPS_DIR=${TAVROLIN_DEPS_DIR}"
          bash "${PROJECT_SOURCE_DIR}/scripts/deps/build-curl.sh" openssl "${_lean_dir}/curl-build" "${_lean_prefix}"
  RESULT_VARIABLE _lean_result)
if(NOT _lean_result EQUAL 0)
  message(FATAL_ERROR "The minimal libcurl could not be built (see above). "
                      "-DTAVROLIN_LEAN=OFF links the distribution's libcurl instead.")
endif()

find_package(Threads REQUIRED)
foreach(_library nghttp2 ssl crypto z)
  if(NOT EXISTS "${_lean_prefix}/lib/lib${_library}.a")
    message(FATAL_ERROR "${_lean_prefix}/lib/lib${_library}.a is missing: build-curl.sh did not finish")
  endif()
endforeach()
add_library(ZLIB::ZLIB STATIC IMPORTED)
set_target_properties(ZLIB::ZLIB PROPERTIES
  IMPORTED_LOCATION "${_lean_prefix}/lib/libz.a"
  INTERFACE_INCLUDE_DIRECTORIES "${_lean_prefix}/include")

add_library(CURL::libcurl STATIC IMPORTED)
set_target_properties(CURL::libcurl PROPERTIES
  IMPORTED_LOCATION "${_lean_prefix}/lib/libcurl.a"
  INTERFACE_INCLUDE_DIRECTORIES "${_lean_prefix}/include"
  INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB
  INTERFACE_LINK_LIBRARIES
    "${_lean_prefix}/lib/libnghttp2.a;${_lean_prefix}/lib/libssl.a;${_lean_prefix}/lib/libcrypto.a;ZLIB::ZLIB;Threads::Threads;${CMAKE_DL_LIBS}")

execute_process(
  COMMAND bash "${PROJECT_SOURCE_DIR}/scripts/deps/notices.sh" linux "${CMAKE_BINARY_DIR}/licenses" "${_lean_prefix}"
  RESULT_VARIABLE _notices_result)
if(NOT _notices_result EQUAL 0)
  message(FATAL_ERROR "The licence notices could not be gathered (see above).")
endif()
