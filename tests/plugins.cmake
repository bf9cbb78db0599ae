# SPDX-License-Identifier: MIT
# The shipped plug-ins' own pieces.
ssd_add_gtest(t10_log_test SOURCES t10_log_test.cc LIBS t10_log)

# Fuzz the parameter walker with libFuzzer (clang), for a bounded run.
find_program(SSD_CLANG clang)
if(SSD_CLANG)
  add_test(NAME fuzz_t10_log
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/run_fuzz.sh ${SSD_CLANG}
                   ${CMAKE_CURRENT_BINARY_DIR}/fuzz_t10_log 200000
                   ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/t10_log_fuzz.c
                   ${PROJECT_SOURCE_DIR}/plugins/t10/t10_log.c
                   -I${PROJECT_SOURCE_DIR}/plugins/t10)
  set_tests_properties(fuzz_t10_log PROPERTIES LABELS "nomemcheck;fuzz")
endif()

# The emulated-drive model of libscsi, compiled from its sources.
add_executable(emu_drive_test emu_drive_test.cc ${PROJECT_SOURCE_DIR}/scsi/src/emu_drive.cc)
target_include_directories(emu_drive_test PRIVATE ${PROJECT_SOURCE_DIR}/scsi/src)
target_link_libraries(emu_drive_test PRIVATE GTest::gtest GTest::gtest_main)
gtest_discover_tests(emu_drive_test DISCOVERY_MODE PRE_TEST)

find_program(SSD_CLANGXX clang++)
if(SSD_CLANGXX)
  add_test(NAME fuzz_emu_drive
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/run_fuzz.sh ${SSD_CLANGXX}
                   ${CMAKE_CURRENT_BINARY_DIR}/fuzz_emu_drive 100000
                   ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/emu_drive_fuzz.cc
                   ${PROJECT_SOURCE_DIR}/scsi/src/emu_drive.cc
                   -std=c++20 -I${PROJECT_SOURCE_DIR}/scsi/src)
  set_tests_properties(fuzz_emu_drive PROPERTIES LABELS "nomemcheck;fuzz")
endif()
