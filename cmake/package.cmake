# The Debian package: cpack -G DEB in a build directory gives orbel3d_<version>_<arch>.deb
# with what cmake --install puts in place, its Depends found by dpkg-shlibdeps.
set(CPACK_PACKAGE_NAME orbel3d)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Autostereogramme aus Tiefenbild und Muster")
set(CPACK_PACKAGE_DESCRIPTION
  "ORBEL-3D erzeugt Autostereogramme: Bilder aus einer sich wiederholenden Textur, in denen ein Betrachter, der durch das Bild hindurchschaut, ein verstecktes Relief sieht. Es wird im Terminal mit der Tastatur bedient oder auf der Befehlszeile aufgerufen.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "ORBEL-3D <orbel3d@localhost>")
include(CPack)
