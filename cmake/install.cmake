# Installation and the Debian package.
#
# The program reads quarvel.cfg from the directory of its own executable, so
# it installs as one self-contained directory: the executable and
# quarvel.cfg.example side by side at the top of the prefix (by default
# /opt/quarvel) and the manual page below it in share/man/man1, where man
# finds it once the prefix is in PATH.
#
# quarvel.cfg itself is never installed, only the example: the sysop copies
# the example to quarvel.cfg, and neither a second `cmake --install` nor a
# package upgrade or removal can touch that copy.
#
# The Debian package (`cpack -G DEB` in the build directory) holds the same
# layout under /opt/quarvel whatever prefix `cmake --install` uses, and
# besides a compressed copy of the manual page in /usr/share/man/man1, where
# man finds it without any PATH or MANPATH setting. That copy belongs to the
# component "debian-man", which a plain `cmake --install` leaves out, so an
# installation into a prefix never writes outside it.

if(UNIX AND CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX /opt/quarvel CACHE PATH
      "Installation directory: the executable and its configuration lie at its top" FORCE)
endif()

install(TARGETS quarvel RUNTIME DESTINATION . COMPONENT runtime)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/examples/quarvel.cfg.example
        DESTINATION . COMPONENT runtime)

if(NOT UNIX)
  return()
endif()

set(QUARVEL_MAN_SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/docs/quarvel.1)
install(FILES ${QUARVEL_MAN_SOURCE} DESTINATION share/man/man1 COMPONENT runtime)

set(CPACK_COMPONENTS_ALL runtime)
find_program(QUARVEL_GZIP gzip)
if(QUARVEL_GZIP)
  # gzip -n leaves name and time out of the header, so the same page always
  # gives the same bytes.
  set(QUARVEL_MAN_GZ ${CMAKE_CURRENT_BINARY_DIR}/man/quarvel.1.gz)
  add_custom_command(
    OUTPUT ${QUARVEL_MAN_GZ}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/man
    COMMAND ${CMAKE_COMMAND} -E copy ${QUARVEL_MAN_SOURCE} ${CMAKE_CURRENT_BINARY_DIR}/man/quarvel.1
    COMMAND ${QUARVEL_GZIP} -9nf ${CMAKE_CURRENT_BINARY_DIR}/man/quarvel.1
    DEPENDS ${QUARVEL_MAN_SOURCE}
    COMMENT "Compressing the manual page"
    VERBATIM)
  add_custom_target(quarvel_man ALL DEPENDS ${QUARVEL_MAN_GZ})
  install(FILES ${QUARVEL_MAN_GZ} DESTINATION /usr/share/man/man1
          COMPONENT debian-man EXCLUDE_FROM_ALL)
  list(APPEND CPACK_COMPONENTS_ALL debian-man)
else()
  message(STATUS "gzip not found: the Debian package gets no /usr/share/man copy of the manual page")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quarvel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "quarvel developers")
set(CPACK_PACKAGE_CONTACT "quarvel developers <dev@quarvel.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "FidoNet file-echo processor")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Each run takes every TIC file in the inbound directory, moves the announced
file into its area directory below the file-area root, writes its entry into
the area's description list (files.bbs), logs the transfer and exits.
Installs into /opt/quarvel; copy /opt/quarvel/quarvel.cfg.example to
/opt/quarvel/quarvel.cfg and set the directories there.")
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The package's layout is fixed, whatever prefix this build would install to.
set(CPACK_PACKAGING_INSTALL_PREFIX /opt/quarvel)
# The man page copy has an absolute destination; installing with DESTDIR
# keeps it inside the package's staging tree.
set(CPACK_SET_DESTDIR ON)
# One package holding both components.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_STRIP_FILES ON)
find_program(QUARVEL_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(QUARVEL_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()
include(CPack)
