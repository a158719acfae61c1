# What `cmake --install` puts beside the binary, and the Debian package of a
# release (cpack -G DEB in the build directory; scripts/release.sh drives it).
# The package holds the user's guide (packaging/guide-linux.txt as README), the
# manual page, the changelog, the copyright file and, for the lean build, the
# notices of what is linked in and lintian's overrides for it. Its
# dependencies are what the installed binary really links against, as
# dpkg-shlibdeps finds them, and libidn2, which it opens when a host name needs
# converting to Punycode.
set(_packaging ${PROJECT_SOURCE_DIR}/packaging)
set(_made ${CMAKE_BINARY_DIR}/packaging)

configure_file(${_packaging}/guide-linux.txt ${_made}/README @ONLY)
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
install(FILES ${_made}/README ${_made}/changelog.gz ${_packaging}/copyright DESTINATION share/doc/tavrolin)
# Russian, like every word the program says, and so in the default place: a
# user whose locale is not Russian finds it too.
install(FILES ${_made}/tavrolin.1.gz DESTINATION share/man/man1)
if(TAVROLIN_LEAN)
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
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libidn2-0 (>= 2.0.0)")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
