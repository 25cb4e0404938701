# The Windows build (see cmake/toolchains/mingw-w64.cmake and docs/windows.md).
if(WIN32)
  # The console conversion (CharToOemA) lives in user32.
  target_link_libraries(quarvel_core PUBLIC user32)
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
