# SPDX-License-Identifier: MIT
# Soak: open-query-close cycles and queries on one handle through t10.so,
# checking that descriptors, mappings, heap and resident memory stay put.
# CI runs the short counts; bench/run the long ones (SSD_SOAK_CYCLES,
# SSD_SOAK_QUERIES). Valgrind would take minutes over it and checks leaks
# in the other suites already.
add_executable(soak_test soak_test.cc)
target_link_libraries(soak_test PRIVATE ssd ssd_test_plugin_shim GTest::gtest GTest::gtest_main)
target_compile_definitions(soak_test PRIVATE SSD_T10_DIR="$<TARGET_FILE_DIR:t10>"
                           SSD_EXAMPLE_DRIVES="${PROJECT_SOURCE_DIR}/examples/drives")
add_dependencies(soak_test t10)
# One CTest entry: test discovery cannot pass a list of labels.
add_test(NAME soak COMMAND soak_test)
set_tests_properties(soak PROPERTIES LABELS "soak;nomemcheck")
