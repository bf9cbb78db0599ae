# SPDX-License-Identifier: MIT
# Tests of the SCSI interface layer and of libscsi.

# The libscsi stand-in and the recording hooks of a SCSI context.
add_library(ssd_test_scsi_standin STATIC support/scsi_standin.cc support/lsi_hooks.cc)
target_include_directories(ssd_test_scsi_standin PUBLIC support
  ${PROJECT_SOURCE_DIR}/scsi/include)
target_link_libraries(ssd_test_scsi_standin PUBLIC GTest::gtest)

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

# The layer's internal LOG SENSE issuer, compiled from its source file into
# the test, against the stand-in alone.
add_executable(lsi_internal_test lsi_internal_test.cc)
target_include_directories(lsi_internal_test PRIVATE ${PROJECT_SOURCE_DIR}/src
  ${PROJECT_SOURCE_DIR}/include)
target_link_libraries(lsi_internal_test PRIVATE nvpair ssd_test_scsi_standin GTest::gtest
  GTest::gtest_main)
gtest_discover_tests(lsi_internal_test DISCOVERY_MODE PRE_TEST)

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

# Against a real SCSI device named by LIBSCSI_TEST_DEVICE; skipped without one.
ssd_add_gtest(scsi_device_test SOURCES scsi_device_test.cc LIBS scsi)

# What an installation holds. libnvpair becomes a needed library of libssd
# once the host code calls it; until then its absence is tolerated. Set this
# to "required" when the host's code is merged.
set(SSD_INSTALL_NVPAIR required)
add_test(NAME install
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/check_install.sh ${PROJECT_BINARY_DIR}
                 ${PROJECT_SOURCE_DIR} ${SSD_SCSI_LIBDIR} ${SSD_INSTALL_NVPAIR}
                 ${CMAKE_C_COMPILER})
set_tests_properties(install PROPERTIES LABELS nomemcheck)
