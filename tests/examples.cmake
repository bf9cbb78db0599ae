# SPDX-License-Identifier: MIT
# The example caller against emulated drives, with the plug-in directory
# mapped by the preloaded shim onto the plug-ins built here.
add_test(NAME example_caller
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/example_caller_test.sh
                 $<TARGET_FILE:ssd_endurance> ${SSD_TEST_PLUGIN_SHIM}
                 $<TARGET_FILE:t10> $<TARGET_FILE:example_plugin>
                 ${PROJECT_SOURCE_DIR}/examples/drives)
# A sanitizer runtime must come first unless told that the shim may precede it.
set_tests_properties(example_caller PROPERTIES LABELS nomemcheck
                     ENVIRONMENT "ASAN_OPTIONS=verify_asan_link_order=0")
