# Tests of the built executable that only whole processes can show: a run
# killed at any moment (tests/crash_safety_test.py), two copies running at
# once on the same areas (tests/concurrency_test.py) and deliveries onto a
# file system that ignores letter case, exFAT through FUSE on a loop device
# (tests/casefold_test.py; it needs root and /dev/fuse and is reported as
# skipped, with the reason, where it cannot mount); and what a power cut
# keeps: a run's calls under strace replayed against what is durable when
# (tests/sync_trace_test.py), real power cuts on an ext4 image on a loop
# device (tests/power_cut_test.py, root only), and CheckCrc deliveries killed
# at every call and finished (tests/crc_kill_test.py). They are Python 3
# scripts for POSIX hosts; the kills go through strace when it can trace here
# (see the scripts), and a script that cannot run here exits with 77, which
# CTest reports as skipped. In a sanitized build they run the sanitized binary.
if(QUARVEL_TESTS AND NOT WIN32)
  find_package(Python3 COMPONENTS Interpreter)
  if(Python3_Interpreter_FOUND)
    add_test(NAME crash_safety
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tests/crash_safety_test.py
                     --binary $<TARGET_FILE:quarvel>)
    add_test(NAME concurrency
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tests/concurrency_test.py
                     --binary $<TARGET_FILE:quarvel>)
    # The same kills with a second copy running over the same inbound.
    add_test(NAME crash_safety_beside
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tests/crash_safety_test.py
                     --binary $<TARGET_FILE:quarvel> --beside --rounds 12 --seed 2)
    # The same kills with CheckCrc on: each file read before it moves and
    # checked while it is copied (105 kills).
    add_test(NAME crash_safety_crc
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tests/crash_safety_test.py
                     --binary $<TARGET_FILE:quarvel> --check-crc --rounds 70 --seed 3 --tics 120)
    set_tests_properties(crash_safety crash_safety_beside crash_safety_crc concurrency
                         PROPERTIES TIMEOUT 300)
    # quarvel-check looping beside a run puts off none of its TICs.
    add_test(NAME check_beside
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/check_beside_test.sh
                     $<TARGET_FILE:quarvel> $<TARGET_FILE:quarvel-check>)
    set_tests_properties(check_beside PROPERTIES TIMEOUT 300)
    add_test(NAME casefold
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tests/casefold_test.py
                     --binary $<TARGET_FILE:quarvel>)
    set_tests_properties(casefold PROPERTIES TIMEOUT 180 SKIP_RETURN_CODE 77)
    foreach(test sync_trace power_cut crc_kill)
      add_test(NAME ${test}
               COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tests/${test}_test.py
                       --binary $<TARGET_FILE:quarvel>)
    endforeach()
    set_tests_properties(sync_trace power_cut crc_kill PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)
  else()
    message(STATUS "No Python 3: the crash-safety, concurrency, exFAT and power-cut tests are not registered")
  endif()
endif()
