# Run by cpack after it has built the package (CPACK_POST_BUILD_SCRIPTS):
# sets the control field Installed-Size as dpkg-gencontrol counts it, one
# KiB (rounded up) for each file's or symbolic link's own size and one for
# every directory, and builds the package again with dpkg-deb from the same
# tree. CPack counts a directory as 4 KiB and a link as the file it points to.
foreach(deb ${CPACK_PACKAGE_FILES})
  if(NOT deb MATCHES "\\.deb$")
    continue()
  endif()
  set(tree ${deb}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND dpkg-deb --raw-extract ${deb} ${tree} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-deb --raw-extract ${deb} failed: ${status}")
  endif()
  execute_process(COMMAND find ${tree} -path ${tree}/DEBIAN -prune -o -printf "%y %s\\n"
                  OUTPUT_VARIABLE entries RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "find in ${tree} failed: ${status}")
  endif()
  string(REPLACE "\n" ";" entries "${entries}")
  set(size 0)
  foreach(entry ${entries})
    if(entry MATCHES "^([fl]) ([0-9]+)$")
      math(EXPR size "${size} + (${CMAKE_MATCH_2} + 1023) / 1024")
    elseif(entry MATCHES "^[a-z] ")
      math(EXPR size "${size} + 1")
    endif()
  endforeach()
  file(READ ${tree}/DEBIAN/control control)
  string(REGEX REPLACE "\nInstalled-Size: [0-9]+\n" "\nInstalled-Size: ${size}\n" control "${control}")
  file(WRITE ${tree}/DEBIAN/control "${control}")
  execute_process(COMMAND dpkg-deb --root-owner-group -Zgzip --build ${tree} ${deb}
                  OUTPUT_QUIET RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-deb --build ${tree} failed: ${status}")
  endif()
  file(REMOVE_RECURSE ${tree})
endforeach()
