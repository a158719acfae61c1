# The Debian package of a release (cpack -G DEB in the build directory; the
# release command scripts/release.sh drives it). Its dependencies are what the
# installed binary really links against, as dpkg-shlibdeps finds them, and
# libidn2, which it opens when a host name needs converting to Punycode.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION share/doc/tavrolin)
if(TAVROLIN_LEAN)
  # The notices of what the lean build links in (cmake/LeanCurl.cmake writes them).
  install(DIRECTORY ${CMAKE_BINARY_DIR}/licenses/ DESTINATION share/doc/tavrolin/notices)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavrolin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "tavrolin developers")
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
