# SPDX-License-Identifier: MIT
# Tests of the SCSI interface layer and of libscsi.

add_library(ssd_test_scsi_standin STATIC support/scsi_standin.cc)
target_include_directories(ssd_test_scsi_standin PUBLIC support)
target_link_libraries(ssd_test_scsi_standin PUBLIC scsi GTest::gtest)

# A plug-in's use of the layer, as strict C99 against the public headers.
add_library(lsi_plugin_c OBJECT lsi_plugin_c.c)
target_link_libraries(lsi_plugin_c PRIVATE ssd)
set_target_properties(lsi_plugin_c PROPERTIES C_STANDARD 99 C_EXTENSIONS OFF)
target_compile_definitions(lsi_plugin_c PRIVATE _DEFAULT_SOURCE)

# The layer against the libscsi stand-in, whose definitions the program
# exports so that they preempt libscsi.so.1's for libssd.so.1.
ssd_add_gtest(ssd_libscsi_interface_test
  SOURCES ssd_libscsi_interface_test.cc $<TARGET_OBJECTS:lsi_plugin_c>
  LIBS ssd_test_scsi_standin ssd_test_failalloc)
set_target_properties(ssd_libscsi_interface_test PROPERTIES ENABLE_EXPORTS ON)

# libscsi as it ships: argument checks, refused targets, allocation failures.
ssd_add_gtest(scsi_libscsi_test SOURCES scsi_libscsi_test.cc LIBS scsi ssd_test_failalloc)

# libscsi's objects against a stand-in for sg_pt instead of libsgutils2.
add_executable(scsi_engine_linux_test scsi_engine_linux_test.cc support/sg_pt_standin.cc
  $<TARGET_OBJECTS:scsi_objects>)
target_include_directories(scsi_engine_linux_test PRIVATE support
  ${PROJECT_SOURCE_DIR}/scsi/include)
target_link_libraries(scsi_engine_linux_test PRIVATE ssd_test_failalloc GTest::gtest
  GTest::gtest_main)
gtest_discover_tests(scsi_engine_linux_test DISCOVERY_MODE PRE_TEST)

# libscsi's exports are exactly its header's functions.
add_test(NAME scsi_exports
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/check_exports.sh $<TARGET_FILE:scsi>
                 ${PROJECT_SOURCE_DIR}/scsi/src/libscsi.map ${PROJECT_SOURCE_DIR}/scsi/include
                 --macros=LIBSCSI)
set_tests_properties(scsi_exports PROPERTIES LABELS nomemcheck)
