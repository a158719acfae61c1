# What `cmake --install` puts beside the binary, and the Debian package of a
# release (cpack -G DEB in the build directory; scripts/release.sh drives it).
# The lean build's package holds the user's guide (packaging/guide-linux.txt
# as README), the manual page, the changelog, the copyright file, the notices
# of what is linked in and lintian's overrides for it. A packager's build
# (TAVROLIN_LEAN=OFF: the distribution's shared libcurl) installs the manual
# page, the changelog and a copyright file that name only the program's own
# code: the guide speaks of the release files and their notices, which such a
# build has not. Its
# dependencies are what the installed binary really links against, as
# dpkg-shlibdeps finds them, and libidn2, which it opens when a host name needs
# converting to Punycode.
set(_packaging ${PROJECT_SOURCE_DIR}/packaging)
set(_made ${CMAKE_BINARY_DIR}/packaging)

if(TAVROLIN_LEAN)
  set(TAVROLIN_LINKED_IN " The binary also carries libcurl, OpenSSL, nghttp2, zlib and
 GCC's C++ runtime, linked statically; their copyright and licence notices,
 with the Debian versions they were taken from, are in
 /usr/share/doc/tavrolin/notices/ (README.txt names them).")
  set(TAVROLIN_SEE_ALSO "Руководство /usr/share/doc/tavrolin/README; лицензии библиотек, которые
входят в программу, \\(em /usr/share/doc/tavrolin/notices/.")
else()
  set(TAVROLIN_LINKED_IN "")
  set(TAVROLIN_SEE_ALSO "Библиотеки, с которыми работает программа (libcurl, OpenSSL и другие), \\(em
системные; их лицензии \\(em в /usr/share/doc/ их пакетов.")
endif()
configure_file(${_packaging}/guide-linux.txt ${_made}/README @ONLY)
configure_file(${_packaging}/copyright ${_made}/copyright @ONLY)
configure_file(${_packaging}/tavrolin.1 ${_made}/tavrolin.1 @ONLY)
configure_file(${_packaging}/changelog ${_made}/changelog COPYONLY)
# gzip -9n: no file name and no time in the header, so the same text gives the same file.
find_program(GZIP_EXECUTABLE gzip REQUIRED)
foreach(_file tavrolin.1 changelog)
  execute_process(COMMAND ${GZIP_EXECUTABLE} -9n -c ${_made}/${_file}
                  OUTPUT_FILE ${_made}/${_file}.gz RESULT_VARIABLE _gzip_result)
  if(NOT _gzip_result EQUAL 0)
    message(FATAL_ERROR "gzip could not compress ${_made}/${_file}")
  endif()
endforeach()

# Directories made by the install are 755 whatever the umask of the one who installs.
set(_directory_mode OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${_directory_mode})
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${_directory_mode})

# The package is native (its version has no Debian revision): its changelog is changelog.gz.
install(FILES ${_made}/changelog.gz ${_made}/copyright DESTINATION share/doc/tavrolin)
# Russian, like every word the program says, and so in the default place: a
# user whose locale is not Russian finds it too.
install(FILES ${_made}/tavrolin.1.gz DESTINATION share/man/man1)
if(TAVROLIN_LEAN)
  install(FILES ${_made}/README DESTINATION share/doc/tavrolin)
  # The notices of what the lean build links in (cmake/LeanCurl.cmake writes them).
  install(DIRECTORY ${CMAKE_BINARY_DIR}/licenses/ DESTINATION share/doc/tavrolin/notices)
  install(FILES ${_packaging}/lintian-overrides DESTINATION share/lintian/overrides RENAME tavrolin)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavrolin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "tavrolin developers <tavrolin@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "connection probe for the Webkassa online cash register service")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Signs in to the Webkassa JSON interface, asks about one cash register\nand writes a Russian report to the console and to tavrolin.log, with\npasswords, keys and tokens masked. It never changes anything at the service.")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# ca-certificates: the system's trust store, which an https run needs.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libidn2-0 (>= 2.0.0), ca-certificates")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
