# Installation and the Debian package.
#
# The program reads quarvel.cfg from the directory of its own executable,
# with symbolic links to the executable resolved. There are two layouts.
#
# By default `cmake --install` makes one self-contained directory,
# /opt/quarvel unless another prefix is given: the programs and quarvel.cfg.example side by side at
# the top of the prefix and the manual pages below it in share/man/man1,
# where man finds them once the prefix is in PATH. quarvel.cfg itself is
# never installed, only the example: the sysop copies the example to
# quarvel.cfg, and a second `cmake --install` cannot touch that copy.
#
# A build configured with -DQUARVEL_DEB_LAYOUT=ON lays the files out as a
# Debian package has them, and `cpack -G DEB` in it builds that package:
#
#   /usr/lib/quarvel/quarvel        the program
#   /usr/lib/quarvel/toss-while-arriving   what quarvel.service runs: quarvel,
#                                   again while files arrive during its runs
#   /usr/lib/quarvel/quarvel.cfg    link to /etc/quarvel/quarvel.cfg
#   /usr/bin/quarvel                link to ../lib/quarvel/quarvel
#   /etc/quarvel/quarvel.cfg        conffile: the example with the directories
#                                   the package makes, the other keys commented out
#   /etc/logrotate.d/quarvel        conffile: the log rotated weekly
#   /lib/systemd/system/            quarvel.service, .path and .timer (a run when
#                                   files arrive and every ten minutes), and
#                                   quarvel-check.service and .timer (daily)
#   /usr/share/man/man1/quarvel.1.gz
#   /usr/share/doc/quarvel/         copyright, changelog.Debian.gz, NEWS.Debian.gz,
#                                   README.Debian, the sysop's docs, examples/
#                                   (the example configuration, sample TICs and
#                                   their files); what a developer reads stays
#                                   in the source tree
#   /var/spool/ftn/inb, /var/lib/quarvel/files, /var/log/quarvel
#                                   the node's directories, empty; postinst gives
#                                   them their owners through dpkg-statoverride
#
# so /usr/bin/quarvel reads /etc/quarvel/quarvel.cfg, and dpkg keeps the
# sysop's edits to it across upgrades. The maintainer scripts in
# packaging/deb make the user ftn and the directories and enable the units.
# Such a build is compiled and linked with the hardening flags of
# dpkg-buildflags, and its programs are stripped as dh_strip strips them.
#
# quarvel-check, when the build has that target, is installed in both
# layouts exactly as quarvel is, with its manual page docs/quarvel-check.1
# when there is one. The target must be defined before this file is read.

option(QUARVEL_DEB_LAYOUT
       "Lay the installation out as the Debian package has it (for cpack -G DEB)" OFF)

set(QUARVEL_PROGRAMS quarvel)
if(TARGET quarvel-check)
  list(APPEND QUARVEL_PROGRAMS quarvel-check)
endif()
set(QUARVEL_MAN_PAGES)
foreach(program ${QUARVEL_PROGRAMS})
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/docs/${program}.1)
    list(APPEND QUARVEL_MAN_PAGES ${CMAKE_CURRENT_SOURCE_DIR}/docs/${program}.1)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                 ${CMAKE_CURRENT_SOURCE_DIR}/docs/${program}.1)
  endif()
endforeach()

if(NOT UNIX OR NOT QUARVEL_DEB_LAYOUT)
  if(UNIX AND CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
    set(CMAKE_INSTALL_PREFIX /opt/quarvel CACHE PATH
        "Installation directory: the executable and its configuration lie at its top" FORCE)
  endif()
  install(TARGETS ${QUARVEL_PROGRAMS} RUNTIME DESTINATION .)
  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/examples/quarvel.cfg.example DESTINATION .)
  if(UNIX)
    install(FILES ${QUARVEL_MAN_PAGES} DESTINATION share/man/man1)
    # A package of this layout would put the program under /opt; `cpack`
    # here says where the Debian package is built instead.
    set(QUARVEL_CPACK_REFUSAL ${CMAKE_CURRENT_BINARY_DIR}/cpack-refusal.cmake)
    file(WRITE ${QUARVEL_CPACK_REFUSAL}
         "message(FATAL_ERROR \"This build installs into one directory (${CMAKE_INSTALL_PREFIX}); "
         "the Debian package is built in a build configured with -DQUARVEL_DEB_LAYOUT=ON.\")\n")
    set(CPACK_PROJECT_CONFIG_FILE ${QUARVEL_CPACK_REFUSAL})
    set(CPACK_GENERATOR DEB)
    include(CPack)
  endif()
  return()
endif()

# --- The Debian layout.

if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX /usr CACHE PATH "Installation prefix of the Debian layout" FORCE)
endif()

# Debian's hardening flags (fortified functions, stack protector, read-only
# and immediately bound relocations), all of them unless the environment
# chooses with DEB_BUILD_MAINT_OPTIONS. The flags in force for a directory
# are its last values, so appending here reaches every target above.
find_program(QUARVEL_DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT QUARVEL_DPKG_BUILDFLAGS)
  message(FATAL_ERROR "The Debian layout takes its compiler flags from dpkg-buildflags: install dpkg-dev")
endif()
foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
  set(maint_options hardening=+all)
  if(DEFINED ENV{DEB_BUILD_MAINT_OPTIONS})
    set(maint_options "$ENV{DEB_BUILD_MAINT_OPTIONS}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env "DEB_BUILD_MAINT_OPTIONS=${maint_options}"
                          ${QUARVEL_DPKG_BUILDFLAGS} --get ${kind}
                  OUTPUT_VARIABLE QUARVEL_DEB_${kind} OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed: ${status}")
  endif()
endforeach()
string(APPEND CMAKE_CXX_FLAGS " ${QUARVEL_DEB_CPPFLAGS} ${QUARVEL_DEB_CXXFLAGS}")
string(APPEND CMAKE_EXE_LINKER_FLAGS " ${QUARVEL_DEB_LDFLAGS}")

find_program(QUARVEL_GZIP gzip)
if(NOT QUARVEL_GZIP)
  message(FATAL_ERROR "The Debian layout compresses its manual pages and changelog: install gzip")
endif()

set(QUARVEL_DEB_SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/packaging/deb)
set(QUARVEL_DEB_STAGE ${CMAKE_CURRENT_BINARY_DIR}/deb)
file(MAKE_DIRECTORY ${QUARVEL_DEB_STAGE}/bin)

# The package's version is the changelog's newest entry; a release that
# forgets the changelog stops here.
set(CPACK_DEBIAN_PACKAGE_RELEASE 2)
file(STRINGS ${QUARVEL_DEB_SOURCE}/changelog QUARVEL_DEB_NEWEST LIMIT_COUNT 1)
set(QUARVEL_DEB_VERSION ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
if(NOT QUARVEL_DEB_NEWEST MATCHES "^quarvel \\(${QUARVEL_DEB_VERSION}\\) ")
  message(FATAL_ERROR "packaging/deb/changelog does not begin with an entry for ${QUARVEL_DEB_VERSION}")
endif()


# The conffile: the example from its description of the format on, below
# the package's own opening (the example's tells how to make quarvel.cfg by
# hand). Inbound, Fileecho and Logfile keep the example's values, the
# directories the package makes (binkd's inbound, the file areas, the log);
# every other key is commented out, so it has its default.
set(QUARVEL_EXAMPLE ${CMAKE_CURRENT_SOURCE_DIR}/examples/quarvel.cfg.example)
file(READ ${QUARVEL_EXAMPLE} example)
file(READ ${QUARVEL_DEB_SOURCE}/quarvel.cfg.head conffile)
string(FIND "${example}" "\n; Format:" format_start)
if(format_start LESS 0)
  message(FATAL_ERROR "examples/quarvel.cfg.example has no line beginning '; Format:'")
endif()
math(EXPR format_start "${format_start} + 1")
string(SUBSTRING "${example}" ${format_start} -1 example)
foreach(key_value "Inbound=/var/spool/ftn/inb" "Fileecho=/var/lib/quarvel/files"
                  "Logfile=/var/log/quarvel/quarvel.log")
  string(FIND "${example}" "\n${key_value}\n" found)
  if(found LESS 0)
    message(FATAL_ERROR "examples/quarvel.cfg.example has no line ${key_value}, the package's directory")
  endif()
endforeach()
string(REGEX REPLACE "(^|\n)([A-Za-z]+=)" "\\1;\\2" example "${example}")
string(REGEX REPLACE "\n;(Inbound|Fileecho|Logfile)=" "\n\\1=" example "${example}")
# What arrives is checked against its TIC: a node's file areas are served
# to users who cannot check them themselves.
string(FIND "${example}" "\n;CheckCrc=no\n" found)
if(found LESS 0)
  message(FATAL_ERROR "examples/quarvel.cfg.example has no line CheckCrc=no, which the package switches on")
endif()
string(REPLACE "\n;CheckCrc=no\n" "\nCheckCrc=Yes\n" example "${example}")
string(APPEND conffile "${example}")
file(WRITE ${QUARVEL_DEB_STAGE}/quarvel.cfg "${conffile}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${QUARVEL_EXAMPLE} ${QUARVEL_DEB_SOURCE}/quarvel.cfg.head ${QUARVEL_DEB_SOURCE}/changelog)
file(WRITE ${QUARVEL_DEB_STAGE}/conffiles "/etc/logrotate.d/quarvel\n/etc/quarvel/quarvel.cfg\n")

install(TARGETS ${QUARVEL_PROGRAMS} RUNTIME DESTINATION lib/quarvel)
install(PROGRAMS ${QUARVEL_DEB_SOURCE}/toss-while-arriving DESTINATION lib/quarvel)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QUARVEL_DEB_SOURCE}/toss-while-arriving)
# As dh_strip does: no symbols, and no .comment (the compiler's version) or
# .note section.
foreach(program ${QUARVEL_PROGRAMS})
  install(CODE "
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/quarvel/${program}\"
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR \"strip of lib/quarvel/${program} failed: \${status}\")
    endif()
  ")
endforeach()
foreach(program ${QUARVEL_PROGRAMS})
  file(CREATE_LINK ../lib/quarvel/${program} ${QUARVEL_DEB_STAGE}/bin/${program} SYMBOLIC)
  install(FILES ${QUARVEL_DEB_STAGE}/bin/${program} DESTINATION bin)
endforeach()
file(CREATE_LINK /etc/quarvel/quarvel.cfg ${QUARVEL_DEB_STAGE}/quarvel.cfg.link SYMBOLIC)
install(FILES ${QUARVEL_DEB_STAGE}/quarvel.cfg.link DESTINATION lib/quarvel RENAME quarvel.cfg)

# Files outside /usr (/etc, and /lib for the units, where Debian 12 keeps
# them) go there for the prefix /usr, as in the package, and below any
# other prefix given at install time, so that trying the layout with
# `cmake --install --prefix` writes nothing outside the prefix.
function(quarvel_install_outside_usr directory)
  set(sources)
  foreach(source ${ARGN})
    string(APPEND sources " \"${source}\"")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  endforeach()
  install(CODE "
    if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
      set(quarvel_dir \"${directory}\")
    else()
      set(quarvel_dir \"\${CMAKE_INSTALL_PREFIX}${directory}\")
    endif()
    file(INSTALL DESTINATION \"\${quarvel_dir}\" TYPE FILE FILES ${sources})
  ")
endfunction()
quarvel_install_outside_usr(/etc/quarvel ${QUARVEL_DEB_STAGE}/quarvel.cfg)
# The node's directories belong to the package, so dpkg -S names it; their
# owners and modes are dpkg-statoverride's (postinst), which dpkg keeps
# when it unpacks them again.
foreach(directory /var/spool/ftn/inb /var/lib/quarvel/files /var/log/quarvel)
  install(CODE "
    if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
      file(MAKE_DIRECTORY \"\$ENV{DESTDIR}${directory}\")
    else()
      file(MAKE_DIRECTORY \"\${CMAKE_INSTALL_PREFIX}${directory}\")
    endif()
  ")
endforeach()
configure_file(${QUARVEL_DEB_SOURCE}/logrotate ${QUARVEL_DEB_STAGE}/logrotate/quarvel COPYONLY)
quarvel_install_outside_usr(/etc/logrotate.d ${QUARVEL_DEB_STAGE}/logrotate/quarvel)
set(QUARVEL_UNITS quarvel.service quarvel.path quarvel.timer)
if(TARGET quarvel-check)
  list(APPEND QUARVEL_UNITS quarvel-check.service quarvel-check.timer)
endif()
list(TRANSFORM QUARVEL_UNITS PREPEND ${QUARVEL_DEB_SOURCE}/systemd/ OUTPUT_VARIABLE units)
quarvel_install_outside_usr(/lib/systemd/system ${units})

install(FILES ${QUARVEL_DEB_SOURCE}/copyright ${QUARVEL_DEB_SOURCE}/README.Debian
        DESTINATION share/doc/quarvel)
# What a sysop reads, beside the copyright: small files as they are, the
# others compressed (below). The examples: the example configuration and
# the sample inbound, TICs with the files they announce.
set(QUARVEL_DOCS docs/configuration.md docs/running.md docs/sysop-view.md)
set(compressed_docs)
foreach(doc ${QUARVEL_DOCS})
  file(SIZE ${CMAKE_CURRENT_SOURCE_DIR}/${doc} size)
  if(size GREATER 4096)
    list(APPEND compressed_docs ${CMAKE_CURRENT_SOURCE_DIR}/${doc})
  else()
    install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/${doc} DESTINATION share/doc/quarvel)
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${doc})
endforeach()
install(FILES ${QUARVEL_EXAMPLE} DESTINATION share/doc/quarvel/examples)
install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/examples/inbound DESTINATION share/doc/quarvel/examples
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# Manual pages, the changelog and the long docs go in compressed; gzip -n
# leaves name and time out of the header, so the same text always gives the
# same bytes.
set(compressed)
foreach(source ${QUARVEL_MAN_PAGES} ${QUARVEL_DEB_SOURCE}/changelog ${QUARVEL_DEB_SOURCE}/NEWS
        ${compressed_docs})
  get_filename_component(name ${source} NAME)
  if(name STREQUAL "changelog" OR name STREQUAL "NEWS")
    set(name ${name}.Debian)
  endif()
  add_custom_command(
    OUTPUT ${QUARVEL_DEB_STAGE}/${name}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${QUARVEL_DEB_STAGE}/${name}
    COMMAND ${QUARVEL_GZIP} -9nf ${QUARVEL_DEB_STAGE}/${name}
    DEPENDS ${source}
    COMMENT "Compressing ${name}"
    VERBATIM)
  list(APPEND compressed ${QUARVEL_DEB_STAGE}/${name}.gz)
  if(name MATCHES "\\.1$")
    install(FILES ${QUARVEL_DEB_STAGE}/${name}.gz DESTINATION share/man/man1)
  else()
    install(FILES ${QUARVEL_DEB_STAGE}/${name}.gz DESTINATION share/doc/quarvel)
  endif()
endforeach()
add_custom_target(quarvel_deb_compressed ALL DEPENDS ${compressed})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quarvel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "quarvel developers")
set(CPACK_PACKAGE_CONTACT "quarvel developers <dev@quarvel.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "FidoNet file-echo processor")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Each run takes every TIC file in the inbound directory, moves the announced
file into its area directory below the file-area root, writes its entry into
the area's description list (files.bbs), logs the transfer and exits.
.
The package sets up a node beside Debian's binkd: it runs as binkd's user
ftn on the inbound /var/spool/ftn/inb, soon after files arrive there and
every ten minutes, delivers into /var/lib/quarvel/files and logs to
/var/log/quarvel. quarvel-check says what the next run would do; a timer
runs it daily.")
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The package is installed with the prefix /usr into a staging tree given
# as DESTDIR, so /etc and /lib land in that tree too.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
# postinst makes the user with adduser, as binkd's package does.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "binkd, logrotate")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${QUARVEL_DEB_STAGE}/conffiles ${QUARVEL_DEB_SOURCE}/preinst ${QUARVEL_DEB_SOURCE}/postinst
    ${QUARVEL_DEB_SOURCE}/prerm
    ${QUARVEL_DEB_SOURCE}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The dependencies come from the libraries the programs link, found by
# dpkg-shlibdeps, which CPack drives through the file program; they are
# added to the ones above.
find_program(QUARVEL_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(QUARVEL_FILE file)
if(QUARVEL_DPKG_SHLIBDEPS AND QUARVEL_FILE)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  message(STATUS "dpkg-shlibdeps or file not found: the package's dependencies are a fixed list")
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libc6")
endif()
# CPack's Installed-Size counts a directory as 4 KiB and the target of a
# symbolic link as the link; the package is rebuilt with the size
# dpkg-gencontrol gives (packaging/deb/installed-size.cmake).
set(CPACK_POST_BUILD_SCRIPTS ${QUARVEL_DEB_SOURCE}/installed-size.cmake)
include(CPack)
