# The Windows build (see cmake/toolchains/mingw-w64.cmake and docs/windows.md).
# The programs import no user32 (kernel32 does their code-page work, see
# bench/README.md); the tests hold the console conversion to its CharToOemA.
if(WIN32 AND QUARVEL_TESTS)
  target_link_libraries(quarvel_tests PRIVATE user32)
endif()

# A cross build cannot use the host's GoogleTest libraries: it compiles
# Debian's googletest sources (package googletest) for the target instead.
# Linking to GTest::gtest and GTest::gtest_main is resolved when the build is
# generated, so the targets may be defined here, after the test executable.
if(WIN32 AND CMAKE_CROSSCOMPILING AND QUARVEL_TESTS AND NOT TARGET GTest::gtest)
  set(QUARVEL_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources for a cross build")
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${QUARVEL_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # GoogleTest's own sources are not held to this project's warning flags,
  # and its headers are system headers, as an installed GoogleTest's are
  # (warnings inside its macros' expansions are not the tests' own).
  foreach(t gtest gtest_main)
    target_compile_options(${t} PRIVATE -Wno-error)
    get_target_property(dirs ${t} INTERFACE_INCLUDE_DIRECTORIES)
    set_target_properties(${t} PROPERTIES INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${dirs}")
  endforeach()
endif()

# The download for Windows: quarvel-VERSION-win64.zip in the build directory,
# made with every build. It holds the two programs, stripped, beside an
# example configuration with Windows paths and words, README.txt, LICENSE
# and the sysop's documentation as text in doc\, the text files with CR LF
# line ends.
if(WIN32)
  set(QUARVEL_ZIP_NAME quarvel-${PROJECT_VERSION}-win64)
  set(QUARVEL_ZIP_STAGE ${CMAKE_BINARY_DIR}/${QUARVEL_ZIP_NAME})
  set(QUARVEL_ZIP ${CMAKE_BINARY_DIR}/${QUARVEL_ZIP_NAME}.zip)
  # Writes the text $2 to $1 with CR LF line ends.
  function(quarvel_write_crlf path text)
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE ${path} "${text}")
  endfunction()
  set(readme ${CMAKE_CURRENT_SOURCE_DIR}/packaging/windows/README.txt)
  set(license ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
  set(example ${CMAKE_CURRENT_SOURCE_DIR}/examples/quarvel.cfg.example)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${readme} ${license} ${example})
  file(READ ${readme} text)
  string(REPLACE "@VERSION@" "${PROJECT_VERSION}" text "${text}")
  quarvel_write_crlf(${QUARVEL_ZIP_STAGE}/README.txt "${text}")
  file(READ ${license} text)
  quarvel_write_crlf(${QUARVEL_ZIP_STAGE}/LICENSE "${text}")
  # The example as it stands, with Windows paths for the three directories
  # (the example's own are those of the Debian package).
  file(READ ${example} text)
  set(from_1 " (Debian's\n; binkd receives into /var/spool/ftn/inb). Required.")
  set(to_1 ". Required.")
  set(from_2 "Inbound=/var/spool/ftn/inb")
  set(to_2 "Inbound=C:\\FIDO\\INBOUND")
  set(from_3 "/var/lib/quarvel/files/NODEDIFF/")
  set(to_3 "C:\\FIDO\\FILES\\NODEDIFF\\")
  set(from_4 "Fileecho=/var/lib/quarvel/files")
  set(to_4 "Fileecho=C:\\FIDO\\FILES")
  set(from_5 "Logfile=/var/log/quarvel/quarvel.log")
  set(to_5 "Logfile=C:\\FIDO\\LOG\\QUARVEL.LOG")
  set(from_6 "program is started in, which under cron or a mailer is rarely yours.")
  set(to_6 "program is started in, which for a scheduled task or a mailer's hook is\n; rarely yours.")
  foreach(i RANGE 1 6)
    string(FIND "${text}" "${from_${i}}" found)
    if(found LESS 0)
      message(FATAL_ERROR "examples/quarvel.cfg.example lacks '${from_${i}}', which the Windows example replaces")
    endif()
    string(REPLACE "${from_${i}}" "${to_${i}}" text "${text}")
  endforeach()
  quarvel_write_crlf(${QUARVEL_ZIP_STAGE}/quarvel.cfg.example "${text}")
  # The sysop's documentation, as text.
  set(QUARVEL_ZIP_DOCS configuration sysop-view windows running)
  set(zip_docs)
  foreach(doc ${QUARVEL_ZIP_DOCS})
    set(source ${CMAKE_CURRENT_SOURCE_DIR}/docs/${doc}.md)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
    file(READ ${source} text)
    quarvel_write_crlf(${QUARVEL_ZIP_STAGE}/doc/${doc}.txt "${text}")
    list(APPEND zip_docs doc/${doc}.txt)
  endforeach()

  find_program(QUARVEL_MINGW_STRIP NAMES ${CMAKE_STRIP} x86_64-w64-mingw32-strip REQUIRED)
  add_custom_command(
    OUTPUT ${QUARVEL_ZIP}
    COMMAND ${QUARVEL_MINGW_STRIP} -o ${QUARVEL_ZIP_STAGE}/quarvel.exe $<TARGET_FILE:quarvel>
    COMMAND ${QUARVEL_MINGW_STRIP} -o ${QUARVEL_ZIP_STAGE}/quarvel-check.exe $<TARGET_FILE:quarvel-check>
    COMMAND ${CMAKE_COMMAND} -E rm -f ${QUARVEL_ZIP}
    COMMAND ${CMAKE_COMMAND} -E tar cf ${QUARVEL_ZIP} --format=zip --
            quarvel.exe quarvel-check.exe quarvel.cfg.example README.txt LICENSE ${zip_docs}
    WORKING_DIRECTORY ${QUARVEL_ZIP_STAGE}
    DEPENDS quarvel quarvel-check ${readme} ${license} ${example}
    COMMENT "Packing ${QUARVEL_ZIP_NAME}.zip"
    VERBATIM)
  add_custom_target(quarvel_zip ALL DEPENDS ${QUARVEL_ZIP})
endif()
