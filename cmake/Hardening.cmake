# The hardening every Unix build of the program gets, for every target made
# after this file is included (the program, the tests, the benchmarks):
#   - what dpkg-buildflags adds for DEB_BUILD_MAINT_OPTIONS=hardening=+all,
#     asked at configure time so that a newer Debian's additions come along
#     (Debian 12: _FORTIFY_SOURCE=2, -fstack-protector-strong, -Wformat
#     -Werror=format-security, -z relro -z now); where dpkg-buildflags is
#     missing, the same flags as Debian 12 gives them;
#   - stack-clash and control-flow protection, which newer Debian adds too;
#   - a position-independent executable, which Debian's compiler makes by
#     default (dpkg-buildflags then names no flag for it), said here for any
#     compiler.
# _FORTIFY_SOURCE is left out of sanitizer builds (TAVROLIN_SANITIZE): the
# sanitizers check memory calls themselves, and glibc's checked variants
# would hide those calls from them. It needs optimisation, so a Debug build
# goes without it rather than warn on every file.
# scripts/check-hardening.sh checks the result on a built binary.
if(WIN32 OR MSVC)
  # mingw-w64 and MSVC builds keep their linkers' defaults: ASLR with
  # high-entropy addresses and DEP (see tools/tavrolin/CMakeLists.txt).
  return()
endif()

include(CheckCCompilerFlag)
include(CheckCXXCompilerFlag)

find_program(DPKG_BUILDFLAGS dpkg-buildflags)
mark_as_advanced(DPKG_BUILDFLAGS)

# One of dpkg-buildflags' variables (CPPFLAGS, CFLAGS, CXXFLAGS, LDFLAGS) for
# the hardening setting given, as a list.
function(_tavrolin_dpkg_flags setting variable out)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=${setting}
            ${DPKG_BUILDFLAGS} --get ${variable}
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "dpkg-buildflags --get ${variable} failed")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  set(${out} "${flags}" PARENT_SCOPE)
endfunction()

# The flags that hardening=+all adds to a variable: those it gives that
# hardening=-all does not. Optimisation, debug information and the path
# mapping come in both and stay the build type's business.
function(_tavrolin_hardening_flags variable out)
  _tavrolin_dpkg_flags(+all ${variable} hardened)
  _tavrolin_dpkg_flags(-all ${variable} plain)
  set(added)
  foreach(flag IN LISTS hardened)
    if(NOT flag IN_LIST plain)
      list(APPEND added ${flag})
    endif()
  endforeach()
  set(${out} "${added}" PARENT_SCOPE)
endfunction()

if(DPKG_BUILDFLAGS)
  _tavrolin_hardening_flags(CPPFLAGS _hardening_cpp)
  _tavrolin_hardening_flags(CFLAGS _hardening_c)
  _tavrolin_hardening_flags(CXXFLAGS _hardening_cxx)
  _tavrolin_hardening_flags(LDFLAGS _hardening_ld)
  set(_hardening_source "dpkg-buildflags")
else()
  set(_hardening_cpp -D_FORTIFY_SOURCE=2)
  set(_hardening_c -fstack-protector-strong -Wformat -Werror=format-security)
  set(_hardening_cxx ${_hardening_c})
  set(_hardening_ld -Wl,-z,relro -Wl,-z,now)
  set(_hardening_source "Debian 12's flags (dpkg-buildflags not found)")
endif()

# Added where the compiler knows them and dpkg-buildflags did not give them.
foreach(flag -fstack-clash-protection -fcf-protection)
  string(MAKE_C_IDENTIFIER "TAVROLIN_HAS${flag}" known)
  check_cxx_compiler_flag(${flag} ${known})
  if(${known})
    foreach(list _hardening_c _hardening_cxx)
      if(NOT flag IN_LIST ${list})
        list(APPEND ${list} ${flag})
      endif()
    endforeach()
  endif()
endforeach()

# _FORTIFY_SOURCE apart: sanitizer builds go without it, Debug builds too.
set(_hardening_fortify ${_hardening_cpp})
list(FILTER _hardening_fortify INCLUDE REGEX "^-D_FORTIFY_SOURCE")
list(FILTER _hardening_cpp EXCLUDE REGEX "^-D_FORTIFY_SOURCE")
if(TAVROLIN_SANITIZE)
  set(_hardening_fortify)
endif()

add_compile_options(
  ${_hardening_cpp}
  "$<$<NOT:$<CONFIG:Debug>>:${_hardening_fortify}>"
  "$<$<COMPILE_LANGUAGE:C>:${_hardening_c}>"
  "$<$<COMPILE_LANGUAGE:CXX>:${_hardening_cxx}>"
  -fPIE)
add_link_options(${_hardening_ld} -pie)

set(_shown_compile ${_hardening_cpp} ${_hardening_fortify} ${_hardening_cxx} -fPIE)
list(JOIN _shown_compile " " _shown_compile)
list(JOIN _hardening_ld " " _shown_link)
message(STATUS "Hardening (${_hardening_source}): ${_shown_compile}; link: ${_shown_link} -pie")
