# SPDX-License-Identifier: MIT
# The shipped plug-ins' own pieces.
ssd_add_gtest(t10_log_test SOURCES t10_log_test.cc LIBS t10_log)
ssd_add_gtest(t10_ata_test SOURCES t10_ata_test.cc LIBS t10_ata)
target_compile_definitions(t10_ata_test PRIVATE SSD_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data")

# The drive table's parser and file reading, on files the test writes.
ssd_add_gtest(t10_table_test SOURCES t10_table_test.cc LIBS t10_table)
target_compile_definitions(t10_table_test PRIVATE
                           SSD_SHIPPED_TABLE="${PROJECT_SOURCE_DIR}/plugins/t10/t10-drives.conf")

# The generic plug-in with the drive table in the source tree and the test
# suite's drop-in directory: what the end-to-end tests load.
ssd_t10_module(t10_test_tables ${PROJECT_SOURCE_DIR}/plugins/t10/t10-drives.conf
               ${CMAKE_CURRENT_SOURCE_DIR}/data/t10-drives.d)
set_target_properties(t10_test_tables PROPERTIES
                      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/t10-test-tables)

# The ATA commands against the libscsi stand-in, whose definitions the
# program exports so that they preempt libscsi.so.1's for libssd.so.1.
ssd_add_gtest(t10_ata_io_test SOURCES t10_ata_io_test.cc LIBS t10_ata_io ssd_test_scsi_standin)
set_target_properties(t10_ata_io_test PROPERTIES ENABLE_EXPORTS ON)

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

  # The ATA page and sense decoding.
  add_test(NAME fuzz_t10_ata
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/run_fuzz.sh ${SSD_CLANG}
                   ${CMAKE_CURRENT_BINARY_DIR}/fuzz_t10_ata 200000
                   ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/t10_ata_fuzz.c
                   ${PROJECT_SOURCE_DIR}/plugins/t10/t10_ata.c
                   -I${PROJECT_SOURCE_DIR}/plugins/t10)
  set_tests_properties(fuzz_t10_ata PROPERTIES LABELS "nomemcheck;fuzz")
endif()


# The generic plug-in exports its two entry points and nothing of its pieces.
add_test(NAME t10_exports
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/check_plugin_exports.sh $<TARGET_FILE:t10>
                 ssd_initialize ssd_finalize)
set_tests_properties(t10_exports PROPERTIES LABELS nomemcheck)
