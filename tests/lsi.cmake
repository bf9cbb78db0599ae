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
