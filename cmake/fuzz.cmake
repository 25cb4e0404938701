# libFuzzer targets (fuzz/*_fuzzer.cc), built only on request and only with
# clang, which brings libFuzzer:
#   CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -DQUARVEL_FUZZ=ON -DQUARVEL_TESTS=OFF
# The program's sources are compiled once more into quarvel_fuzz_core, with
# coverage feedback, AddressSanitizer and UndefinedBehaviorSanitizer; the
# ordinary library and the ordinary build stay as they are. ctest in that
# build replays every seed of fuzz/corpus/ once.
option(QUARVEL_FUZZ "Build the libFuzzer targets (clang only)" OFF)

if(QUARVEL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(WARNING "QUARVEL_FUZZ needs clang (libFuzzer); the fuzz targets are not built")
  else()
    set(quarvel_fuzz_flags -fsanitize=address,undefined -fno-sanitize-recover=all
                           -fno-omit-frame-pointer)
    add_library(quarvel_fuzz_core STATIC ${QUARVEL_CORE_SOURCES}
                ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/memory_platform.cc)
    target_include_directories(quarvel_fuzz_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_compile_options(quarvel_fuzz_core PUBLIC ${quarvel_fuzz_flags}
                           PRIVATE -fsanitize=fuzzer-no-link)
    target_link_options(quarvel_fuzz_core PUBLIC -fsanitize=address,undefined)
    target_link_libraries(quarvel_fuzz_core PUBLIC ZLIB::ZLIB)

    set(quarvel_fuzzers)
    foreach(src fuzz/desc_filter_fuzzer.cc fuzz/desc_list_fuzzer.cc fuzz/power_cut_fuzzer.cc
                fuzz/profile_reader_fuzzer.cc fuzz/tic_processor_fuzzer.cc)
      get_filename_component(name ${src} NAME_WE)
      add_executable(${name} ${src})
      target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
      target_link_options(${name} PRIVATE -fsanitize=fuzzer)
      target_link_libraries(${name} PRIVATE quarvel_fuzz_core)
      list(APPEND quarvel_fuzzers ${name})
      # Every seed once, as a quick check that the build and the properties hold;
      # whole, as libFuzzer would otherwise cut a seed over 1 MiB (a TIC too
      # large to be read) to 1 MiB.
      string(REGEX REPLACE "_fuzzer$" "" corpus ${name})
      if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${corpus})
        enable_testing()
        add_test(NAME fuzz_seeds_${corpus}
                 COMMAND ${name} -runs=0 -max_len=2097152
                         ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${corpus})
      endif()
    endforeach()
    add_custom_target(fuzzers DEPENDS ${quarvel_fuzzers})
  endif()
endif()
