# SPDX-License-Identifier: MIT
# ssd-health: its option parsing and renderings, without a device.
#
# Registered directly rather than with ssd_add_gtest: the core needs no
# libssd, and libssd's include path brings libspl's C headers, whose
# "fallthrough" macro breaks nlohmann/json in the same translation unit.
find_package(nlohmann_json 3 REQUIRED)
add_executable(ssd_health_test tool_options_test.cc tool_report_test.cc)
target_link_libraries(ssd_health_test PRIVATE ssd_health_core nlohmann_json::nlohmann_json
                      GTest::gtest GTest::gtest_main)
gtest_discover_tests(ssd_health_test DISCOVERY_MODE PRE_TEST)

# The built tool's exit statuses and messages on paths that need no plug-in.
add_test(NAME ssd_health_cli
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tool_cli.sh $<TARGET_FILE:ssd-health>)
set_tests_properties(ssd_health_cli PROPERTIES LABELS nomemcheck)
