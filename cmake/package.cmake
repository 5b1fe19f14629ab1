# The Debian packages: cpack -G DEB in a build directory gives orbel3d_<version>_<arch>.deb,
# the program with its samples, manual pages and completion, and
# orbel3d-monitor_<version>_<arch>.deb, the monitor module with SDL, chafa and libsixel
# behind it, which command-line use does without. Depends are dpkg-shlibdeps' per package.
find_program(GZIP_PROGRAM gzip REQUIRED)
set(ORBEL_PACKAGE_MAINTAINER "ORBEL-3D Developers <dev@orbel3d.org>")

# The changelog's newest entry names the version being packaged.
file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/changelog changelog_top LIMIT_COUNT 1)
if(NOT changelog_top MATCHES "^orbel3d \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog begins with \"${changelog_top}\", "
    "not with version ${PROJECT_VERSION}")
endif()

# Each package's documents: the licence and, compressed, the changelog (a version without a
# Debian revision is a native package, whose changelog is changelog.gz).
set(changelog ${CMAKE_BINARY_DIR}/packaging/changelog)
add_custom_command(
  OUTPUT ${changelog}.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/packaging/changelog ${changelog}
  COMMAND ${GZIP_PROGRAM} -9nf ${changelog}
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog
  VERBATIM)
add_custom_target(orbel_package_changelog ALL DEPENDS ${changelog}.gz)
foreach(component orbel3d monitor)
  set(package orbel3d)
  if(component STREQUAL monitor)
    set(package orbel3d-monitor)
  endif()
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${changelog}.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endforeach()

set(CPACK_PACKAGE_NAME orbel3d)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "ORBEL-3D Developers")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL orbel3d monitor)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${ORBEL_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Descriptions in English, the first line the synopsis; the German ones are
# packaging/Translation-de, where an archive carries translations.
set(CPACK_DEBIAN_ORBEL3D_PACKAGE_NAME orbel3d)
set(CPACK_DEBIAN_ORBEL3D_PACKAGE_RECOMMENDS orbel3d-monitor)
set(CPACK_DEBIAN_ORBEL3D_DESCRIPTION "autostereograms from a depth map and a pattern
ORBEL-3D makes single-image autostereograms: pictures of a repeating texture
in which a viewer who looks through the picture sees a hidden relief. It is
used with the keyboard in a text-screen menu in the terminal, or called on
the command line, which reads PCX, PNG, JPEG and Netpbm pictures.

Showing a picture on the screen needs the package orbel3d-monitor.")

set(CPACK_DEBIAN_MONITOR_PACKAGE_NAME orbel3d-monitor)
# The module serves exactly the program of its own build.
set(CPACK_DEBIAN_MONITOR_PACKAGE_DEPENDS "orbel3d (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_MONITOR_DESCRIPTION "monitor output of ORBEL-3D: a window or the picture in the terminal
The module that shows ORBEL-3D's autostereograms on the screen: in an SDL
window, or without a display in the terminal itself, as Kitty graphics,
iTerm2 images, sixels or coloured character cells. The program loads it
when a picture goes to the monitor; the command line does not need it.")
include(CPack)
