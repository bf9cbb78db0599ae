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
target_compile_definitions(scsi_libscsi_test PRIVATE
  SSD_EXAMPLE_DRIVES="${PROJECT_SOURCE_DIR}/examples/drives")

# libscsi's objects against a stand-in for sg_pt, whose definitions in the
# program preempt libsgutils2's; the rest of libsgutils2 (its texts) is real.
add_executable(scsi_engine_linux_test scsi_engine_linux_test.cc support/sg_pt_standin.cc
  $<TARGET_OBJECTS:scsi_objects>)
target_include_directories(scsi_engine_linux_test PRIVATE support
  ${PROJECT_SOURCE_DIR}/scsi/include)
target_link_libraries(scsi_engine_linux_test PRIVATE ssd_test_failalloc GTest::gtest
  GTest::gtest_main ${SGUTILS2_LIBRARY})
gtest_discover_tests(scsi_engine_linux_test DISCOVERY_MODE PRE_TEST)

# libscsi's exports are exactly its header's functions.
add_test(NAME scsi_exports
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/check_exports.sh $<TARGET_FILE:scsi>
                 ${PROJECT_SOURCE_DIR}/scsi/src/libscsi.map ${PROJECT_SOURCE_DIR}/scsi/include
                 --macros=LIBSCSI)
set_tests_properties(scsi_exports PROPERTIES LABELS nomemcheck)

# Against a real SCSI device named by LIBSCSI_TEST_DEVICE; skipped without one.
ssd_add_gtest(scsi_device_test SOURCES scsi_device_test.cc LIBS scsi)

# What an installation holds.
add_test(NAME install
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/check_install.sh ${PROJECT_BINARY_DIR}
                 ${PROJECT_SOURCE_DIR} ${SSD_SCSI_LIBDIR} ${SSD_PLUGIN_DIR}
                 ${SSD_T10_DRIVE_TABLE}
                 ${CMAKE_C_COMPILER})
set_tests_properties(install PROPERTIES LABELS nomemcheck)

# libscsi's emulated-drive model, compiled from its source, and fuzzed.
set(SSD_EMU_SOURCES ${PROJECT_SOURCE_DIR}/scsi/src/emu_parse.cc
  ${PROJECT_SOURCE_DIR}/scsi/src/emu_drive.cc
  ${PROJECT_SOURCE_DIR}/scsi/src/emu_ata.cc
  ${PROJECT_SOURCE_DIR}/scsi/src/emu_nvme.cc ${PROJECT_SOURCE_DIR}/scsi/src/emu_hex.cc
  ${PROJECT_SOURCE_DIR}/scsi/src/nvme_translate.cc)
add_executable(emu_drive_test emu_drive_test.cc ${SSD_EMU_SOURCES})
target_include_directories(emu_drive_test PRIVATE support ${PROJECT_SOURCE_DIR}/scsi/src)
target_link_libraries(emu_drive_test PRIVATE GTest::gtest GTest::gtest_main)
gtest_discover_tests(emu_drive_test DISCOVERY_MODE PRE_TEST)

# The emulated ATA drives, compiled from their sources.
add_executable(emu_ata_test emu_ata_test.cc ${SSD_EMU_SOURCES})
target_include_directories(emu_ata_test PRIVATE support ${PROJECT_SOURCE_DIR}/scsi/src)
target_link_libraries(emu_ata_test PRIVATE GTest::gtest GTest::gtest_main)
gtest_discover_tests(emu_ata_test DISCOVERY_MODE PRE_TEST)

# Threads opening targets on handles of their own, under helgrind, which
# sees races inside libsgutils2 too. A sanitizer build cannot run under
# valgrind, so the test is the default build's.
find_package(Threads REQUIRED)
add_executable(scsi_open_threads scsi_open_threads.c)
target_link_libraries(scsi_open_threads PRIVATE scsi Threads::Threads)
find_program(SSD_VALGRIND valgrind)
if(SSD_VALGRIND AND NOT SSD_SANITIZE)
  add_test(NAME scsi_open_threads
           COMMAND ${SSD_VALGRIND} --tool=helgrind --error-exitcode=1 --quiet
                   $<TARGET_FILE:scsi_open_threads>)
  set_tests_properties(scsi_open_threads PROPERTIES LABELS "nomemcheck;helgrind")
endif()

# The description parser's fuzz target built plainly and replayed over the
# example drives and the corpus of its last fuzz run, so that the valgrind
# pass sees any message or answer made from uninitialised memory.
# A page one byte longer than the limit is too long for the fuzzer's inputs,
# so it is written here.
string(REPEAT "00 " 15 emu_line)
string(REPEAT "${emu_line}00\n" 4097 emu_lines)
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/emu_drive_seeds/page-too-long.txt "page 0x11\n${emu_lines}")
add_executable(emu_drive_replay fuzz/emu_drive_fuzz.cc fuzz/replay_main.cc ${SSD_EMU_SOURCES})
target_include_directories(emu_drive_replay PRIVATE ${PROJECT_SOURCE_DIR}/scsi/src)
add_test(NAME emu_drive_replay
         COMMAND emu_drive_replay ${PROJECT_SOURCE_DIR}/examples/drives
                 ${CMAKE_CURRENT_BINARY_DIR}/emu_drive_seeds
                 ${CMAKE_CURRENT_BINARY_DIR}/fuzz_emu_drive.corpus)

find_program(SSD_CLANGXX clang++)
if(SSD_CLANGXX)
  add_test(NAME fuzz_emu_drive
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/run_fuzz.sh ${SSD_CLANGXX}
                   ${CMAKE_CURRENT_BINARY_DIR}/fuzz_emu_drive 100000
                   ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/emu_drive_fuzz.cc ${SSD_EMU_SOURCES}
                   -std=c++20 -I${PROJECT_SOURCE_DIR}/scsi/src)
  set_tests_properties(fuzz_emu_drive PROPERTIES LABELS "nomemcheck;fuzz")
  add_test(NAME fuzz_nvme_translate
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/run_fuzz.sh ${SSD_CLANGXX}
                   ${CMAKE_CURRENT_BINARY_DIR}/fuzz_nvme_translate 200000
                   ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/nvme_translate_fuzz.cc
                   ${PROJECT_SOURCE_DIR}/scsi/src/nvme_translate.cc
                   -std=c++20 -I${PROJECT_SOURCE_DIR}/scsi/src)
  set_tests_properties(fuzz_nvme_translate PROPERTIES LABELS "nomemcheck;fuzz")
endif()

# Emulated drives through libscsi and the layer, as plug-ins see them.
ssd_add_gtest(scsi_emulated_test SOURCES scsi_emulated_test.cc LIBS scsi)
target_compile_definitions(scsi_emulated_test PRIVATE
  SSD_EXAMPLE_DRIVES="${PROJECT_SOURCE_DIR}/examples/drives")

# The NVMe translation, compiled from its source.
add_executable(nvme_translate_test nvme_translate_test.cc
  ${PROJECT_SOURCE_DIR}/scsi/src/nvme_translate.cc)
target_include_directories(nvme_translate_test PRIVATE ${PROJECT_SOURCE_DIR}/scsi/src)
target_link_libraries(nvme_translate_test PRIVATE GTest::gtest GTest::gtest_main)
gtest_discover_tests(nvme_translate_test DISCOVERY_MODE PRE_TEST)

# The NVMe engine module's source against a stand-in for libnvme.
add_executable(scsi_engine_nvme_test scsi_engine_nvme_test.cc support/nvme_standin.cc
  ${PROJECT_SOURCE_DIR}/scsi/src/nvme_module.cc ${PROJECT_SOURCE_DIR}/scsi/src/nvme_translate.cc)
target_include_directories(scsi_engine_nvme_test PRIVATE support
  ${PROJECT_SOURCE_DIR}/scsi/include ${PROJECT_SOURCE_DIR}/scsi/src)
target_link_libraries(scsi_engine_nvme_test PRIVATE GTest::gtest GTest::gtest_main)
gtest_discover_tests(scsi_engine_nvme_test DISCOVERY_MODE PRE_TEST)

# NVMe drive descriptions, compiled from the emulated-drive sources.
add_executable(emu_nvme_test emu_nvme_test.cc ${SSD_EMU_SOURCES})
target_include_directories(emu_nvme_test PRIVATE support ${PROJECT_SOURCE_DIR}/scsi/src)
target_compile_definitions(emu_nvme_test PRIVATE SSD_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data")
target_link_libraries(emu_nvme_test PRIVATE GTest::gtest GTest::gtest_main)
gtest_discover_tests(emu_nvme_test DISCOVERY_MODE PRE_TEST)

# The NVMe engine module: loaded only for NVMe targets, beside libscsi,
# without a C++ runtime; and its refusals when missing or unusable.
add_executable(nvme_loader_child nvme_loader_child.c)
target_include_directories(nvme_loader_child PRIVATE ${PROJECT_SOURCE_DIR}/scsi/include)
target_link_libraries(nvme_loader_child PRIVATE ${CMAKE_DL_LIBS})
add_test(NAME scsi_nvme_objects
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/scsi_nvme_objects_test.sh
                 $<TARGET_FILE:ssd-health> ${SSD_TEST_PLUGIN_SHIM}
                 $<TARGET_FILE:t10> ${PROJECT_SOURCE_DIR}/examples/drives
                 $<TARGET_FILE:scsi> $<TARGET_FILE:scsi_nvme>
                 $<TARGET_FILE:nvme_loader_child> $<TARGET_FILE:scsi_libscsi_test>)
set_tests_properties(scsi_nvme_objects PROPERTIES LABELS nomemcheck)

# How libscsi recognises NVMe nodes, from its objects.
add_executable(nvme_loader_test nvme_loader_test.cc $<TARGET_OBJECTS:scsi_objects>)
target_include_directories(nvme_loader_test PRIVATE ${PROJECT_SOURCE_DIR}/scsi/include
  ${PROJECT_SOURCE_DIR}/scsi/src)
target_link_libraries(nvme_loader_test PRIVATE ${SGUTILS2_LIBRARY} ${CMAKE_DL_LIBS}
  GTest::gtest GTest::gtest_main)
gtest_discover_tests(nvme_loader_test DISCOVERY_MODE PRE_TEST)

# ssd-health on a stand-in NVMe controller at the admin ioctl, through the
# real module and libnvme.
add_library(ssd_test_nvme_device_shim SHARED support/nvme_device_shim.c)
target_link_libraries(ssd_test_nvme_device_shim PRIVATE ${CMAKE_DL_LIBS})
add_test(NAME scsi_nvme_shim
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/scsi_nvme_shim_test.sh
                 $<TARGET_FILE:ssd-health> ${SSD_TEST_PLUGIN_SHIM}
                 $<TARGET_FILE:t10> $<TARGET_FILE:ssd_test_nvme_device_shim>)
set_tests_properties(scsi_nvme_shim PROPERTIES LABELS nomemcheck)
# The same controller three times in one run: the module loads once.
add_test(NAME nvme_module_once
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/nvme_module_once_test.sh
                 $<TARGET_FILE:ssd-health> ${SSD_TEST_PLUGIN_SHIM}
                 $<TARGET_FILE:t10> $<TARGET_FILE:ssd_test_nvme_device_shim>)
set_tests_properties(nvme_module_once PROPERTIES LABELS "nomemcheck;bench")

# libscsi's megaraid engine, from its objects, over a scripted stand-in for
# the driver's firmware ioctl.
add_executable(scsi_engine_megaraid_test scsi_engine_megaraid_test.cc
  support/megaraid_standin.cc $<TARGET_OBJECTS:scsi_objects>)
target_include_directories(scsi_engine_megaraid_test PRIVATE support
  ${PROJECT_SOURCE_DIR}/scsi/include ${PROJECT_SOURCE_DIR}/scsi/src)
target_link_libraries(scsi_engine_megaraid_test PRIVATE ${SGUTILS2_LIBRARY} ${CMAKE_DL_LIBS}
  GTest::gtest GTest::gtest_main)
gtest_discover_tests(scsi_engine_megaraid_test DISCOVERY_MODE PRE_TEST)

# Emulated MegaRAID controllers through libscsi as it ships.
ssd_add_gtest(emu_megaraid_test SOURCES emu_megaraid_test.cc LIBS scsi)
target_compile_definitions(emu_megaraid_test PRIVATE
  SSD_EXAMPLE_DRIVES="${PROJECT_SOURCE_DIR}/examples/drives")
