# SPDX-License-Identifier: MIT
# ssd-health: its option parsing and renderings, without a device.
#
# Registered directly rather than with ssd_add_gtest: the core needs no
# libssd, and libssd's include path brings libspl's C headers, whose
# "fallthrough" macro breaks nlohmann/json in the same translation unit.
find_package(nlohmann_json 3 REQUIRED)
add_executable(ssd_health_test tool_options_test.cc tool_report_test.cc tool_scan_test.cc
               tool_output_file_test.cc)
target_link_libraries(ssd_health_test PRIVATE ssd_health_core nlohmann_json::nlohmann_json
                      GTest::gtest GTest::gtest_main)
gtest_discover_tests(ssd_health_test DISCOVERY_MODE PRE_TEST)

# The plug-in file names of --list and of the benchmarks' floor against the
# paths the host looks up through the shim.
ssd_add_host_test(plugin_file_names_test SOURCES plugin_file_names_test.cc
                  LIBS ssd_health_core)
target_include_directories(plugin_file_names_test PRIVATE ${PROJECT_SOURCE_DIR}/bench)

# The built tool's exit statuses and messages on paths that need no plug-in.
add_test(NAME ssd_health_cli
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tool_cli.sh $<TARGET_FILE:ssd-health>)
set_tests_properties(ssd_health_cli PROPERTIES LABELS nomemcheck)

# The built tool end to end against the example drives, with the plug-in
# directory mapped by the preloaded shim onto links to the built plug-ins.
add_executable(ssd_health_e2e_test tool_e2e_test.cc)
target_link_libraries(ssd_health_e2e_test PRIVATE nlohmann_json::nlohmann_json GTest::gtest
                      GTest::gtest_main)
target_compile_definitions(ssd_health_e2e_test PRIVATE
  SSD_HEALTH="$<TARGET_FILE:ssd-health>"
  SSD_PLUGIN_SHIM="${SSD_TEST_PLUGIN_SHIM}"
  SSD_T10_PLUGIN="$<TARGET_FILE:t10_test_tables>"
  SSD_EXAMPLE_PLUGIN="$<TARGET_FILE:example_plugin>"
  SSD_EXAMPLE_DRIVES="${PROJECT_SOURCE_DIR}/examples/drives"
  SSD_TEST_TABLE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data/t10-drives.d"
  SSD_SHIPPED_TABLE="${PROJECT_SOURCE_DIR}/plugins/t10/t10-drives.conf"
  SSD_PLUGIN_DIR="${SSD_PLUGIN_DIR}")
add_dependencies(ssd_health_e2e_test ssd-health ssd_test_plugin_record ssd_plugin_dir t10_test_tables
                 example_plugin)
gtest_discover_tests(ssd_health_e2e_test DISCOVERY_MODE PRE_TEST)

# The monitoring path checked with the real parsers and verifiers:
# Prometheus' client library and promtool, systemd-analyze.
add_test(NAME ssd_health_prometheus_parse
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tool_monitoring.sh metrics $<TARGET_FILE:ssd-health>
                 ${SSD_TEST_PLUGIN_SHIM} $<TARGET_FILE:t10>
                 $<TARGET_FILE:example_plugin> ${PROJECT_SOURCE_DIR}/examples/drives
                 ${CMAKE_CURRENT_SOURCE_DIR}/tool_prometheus_check.py)
add_test(NAME monitoring_rules
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tool_monitoring.sh rules
                 ${PROJECT_SOURCE_DIR}/monitoring)
add_test(NAME monitoring_units
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tool_monitoring.sh units
                 ${PROJECT_BINARY_DIR}/monitoring/ssd-health.service
                 ${PROJECT_SOURCE_DIR}/monitoring/ssd-health.timer $<TARGET_FILE:ssd-health>)
set_tests_properties(ssd_health_prometheus_parse monitoring_rules monitoring_units
                     PROPERTIES LABELS "nomemcheck;monitoring")

# The renderings under allocation failure: a program of its own, since it
# replaces the global operator new (which valgrind would replace again).
add_executable(ssd_health_alloc_test tool_alloc_test.cc)
target_link_libraries(ssd_health_alloc_test PRIVATE ssd_health_core GTest::gtest GTest::gtest_main)
gtest_discover_tests(ssd_health_alloc_test DISCOVERY_MODE PRE_TEST PROPERTIES LABELS nomemcheck)

# Where the loader and the plug-in host look for shared objects in an
# installed layout: a staged install laid over /usr in a mount namespace.
if(NOT SSD_SANITIZE)
  add_test(NAME failed_opens
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/failed_opens_test.sh ${PROJECT_BINARY_DIR}
                   ${PROJECT_SOURCE_DIR}/examples/drives $<TARGET_FILE:ssd_test_nvme_device_shim>
                   $<TARGET_FILE:ssd-health> $<TARGET_FILE:ssd_test_plugin_preload> $<TARGET_FILE:t10>)
  set_tests_properties(failed_opens PROPERTIES LABELS "nomemcheck;bench" SKIP_RETURN_CODE 77)
endif()

# The whole tool with every allocation from the Nth on failing, for every N
# up to a run that fails none: it ends with "out of memory" and exit status
# 1, or as without the failure, never with a signal; its output is a part
# of the whole report or that report; a FILE is the old one or the new one.
# The preloaded allocator cannot stand beside a sanitizer's or valgrind's.
add_library(ssd_test_fail_from SHARED support/fail_from_preload.c)
if(NOT SSD_SANITIZE)
  add_test(NAME ssd_health_out_of_memory
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tool_oom_sweep.sh $<TARGET_FILE:ssd-health>
                   $<TARGET_FILE:ssd_test_plugin_preload> $<TARGET_FILE:ssd_test_fail_from>
                   $<TARGET_FILE:t10> ${PROJECT_SOURCE_DIR}/examples/drives)
  set_tests_properties(ssd_health_out_of_memory PROPERTIES LABELS nomemcheck)
endif()

# The tool ends with nothing left on the heap, its memory reserve included:
# "still reachable" blocks are errors here, unlike in the valgrind pass.
find_program(SSD_VALGRIND valgrind)
if(SSD_VALGRIND AND NOT SSD_SANITIZE)
  add_test(NAME ssd_health_heap_at_exit
           COMMAND ${SSD_VALGRIND} --quiet --leak-check=full --show-leak-kinds=all
                   --errors-for-leak-kinds=all --error-exitcode=99 $<TARGET_FILE:ssd-health>
                   --json ${PROJECT_SOURCE_DIR}/examples/drives/ssd-used-3.txt)
  set_tests_properties(ssd_health_heap_at_exit PROPERTIES LABELS nomemcheck)
endif()

# One synopsis: the man page's, the --help text's and the README's agree.
add_test(NAME ssd_health_synopsis
         COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/tool_synopsis.py
                 $<TARGET_FILE:ssd-health> ${PROJECT_SOURCE_DIR}/tools/ssd-health.1
                 ${PROJECT_SOURCE_DIR}/README.md)
set_tests_properties(ssd_health_synopsis PROPERTIES LABELS nomemcheck)
