# SPDX-License-Identifier: MIT
# Tests of the plug-in host, the method registry and the health queries.

set(SSD_FIXTURE_DIR ${CMAKE_CURRENT_BINARY_DIR}/fixtures)

# The plug-in directory shim linked into test programs, which point it at a
# directory of their own for each test.
add_library(ssd_test_plugin_shim STATIC support/plugin_dir_shim.c)
target_include_directories(ssd_test_plugin_shim PUBLIC support)
target_compile_definitions(ssd_test_plugin_shim PRIVATE SSD_PLUGIN_DIR="${SSD_PLUGIN_DIR}")
target_link_libraries(ssd_test_plugin_shim PUBLIC ${CMAKE_DL_LIBS})
# The shim for child processes: the devkit's object, as ssd-plugin-try runs
# it, behind a recorder. Both go into LD_PRELOAD and LD_AUDIT, the recorder
# first, with the directory in SSD_PLUGIN_TRY_DIR.
add_library(ssd_test_plugin_record SHARED support/plugin_dir_record.c)
target_link_libraries(ssd_test_plugin_record PRIVATE ${CMAKE_DL_LIBS})
set(SSD_TEST_PLUGIN_SHIM "$<TARGET_FILE:ssd_test_plugin_record>:$<TARGET_FILE:ssd_plugin_dir>")
# A sanitizer runtime loaded again in the audit modules' namespace cannot
# place its shadow memory, so in the sanitizer build both go without one.
if(SSD_SANITIZE)
  foreach(t ssd_test_plugin_record ssd_plugin_dir)
    target_compile_options(${t} PRIVATE -fno-sanitize=all)
    target_link_options(${t} PRIVATE -fno-sanitize=all)
  endforeach()
endif()
# The linked shim as a preload, for a child that cannot run under an audit
# module (plugin_dir_shim.h).
add_library(ssd_test_plugin_preload SHARED support/plugin_dir_shim.c)
target_compile_definitions(ssd_test_plugin_preload PRIVATE SSD_PLUGIN_DIR="${SSD_PLUGIN_DIR}"
                           PLUGIN_SHIM_PRELOAD)
target_link_libraries(ssd_test_plugin_preload PRIVATE ${CMAKE_DL_LIBS})

# State shared by the fixture plug-ins and the tests, one copy per process.
add_library(ssd_test_events SHARED support/fixture_events.c)
target_include_directories(ssd_test_events PUBLIC support)
target_link_libraries(ssd_test_events PUBLIC ssd)
target_link_options(ssd_test_events PRIVATE -Wl,-z,defs)

# ssd_fixture_plugin(NAME SOURCE [DEFINES ...]): a fixture plug-in NAME.so in
# the fixture directory; -z defs makes a reference it cannot resolve fail
# the build.
set(SSD_FIXTURE_TARGETS)
function(ssd_fixture_plugin name source)
  cmake_parse_arguments(F "" "" "DEFINES" ${ARGN})
  add_library(fixture_${name} MODULE plugins/${source})
  target_compile_definitions(fixture_${name} PRIVATE FIXTURE_TAG="${name}" ${F_DEFINES})
  target_include_directories(fixture_${name} PRIVATE plugins)
  target_link_libraries(fixture_${name} PRIVATE ssd ssd_test_events)
  target_link_options(fixture_${name} PRIVATE -Wl,-z,defs)
  set_target_properties(fixture_${name} PROPERTIES PREFIX "" OUTPUT_NAME ${name}
                        LIBRARY_OUTPUT_DIRECTORY ${SSD_FIXTURE_DIR})
  set(SSD_FIXTURE_TARGETS ${SSD_FIXTURE_TARGETS} fixture_${name} PARENT_SCOPE)
endfunction()

# Distinct objects of one behaviour, so that one open can load several.
ssd_fixture_plugin(ok_a init_ok.c)
ssd_fixture_plugin(ok_b init_ok.c)
ssd_fixture_plugin(ok_c init_ok.c)
ssd_fixture_plugin(without_fini init_without_fini.cc)
ssd_fixture_plugin(not_supported init_fails.c DEFINES INIT_RESULT=SSDRC_NOT_SUPPORTED)
ssd_fixture_plugin(fails_7 init_fails.c DEFINES INIT_RESULT=7)
ssd_fixture_plugin(fails_minus_1 init_fails.c DEFINES INIT_RESULT=-1)
ssd_fixture_plugin(no_initialize no_initialize.cc)
ssd_fixture_plugin(answers answers.c)
ssd_fixture_plugin(vendor_both vendor_state.c DEFINES VENDOR_ENDURANCE=1)
ssd_fixture_plugin(vendor_use_case vendor_state.c DEFINES VENDOR_ENDURANCE=0)
ssd_fixture_plugin(shared_product shared_product.c)
# A file that exists but is no loadable object.
file(WRITE ${SSD_FIXTURE_DIR}/not_an_object.so "this is not a shared object\n")

# ssd_add_host_test(NAME SOURCES... [LIBS ...] [NOMEMCHECK]): a test program
# that loads fixture plug-ins through the shim.
function(ssd_add_host_test name)
  cmake_parse_arguments(H "NOMEMCHECK" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${H_SOURCES} support/plugin_fixture.cc)
  target_link_libraries(${name} PRIVATE ssd ssd_test_capture ssd_test_plugin_shim
                        ssd_test_events ${H_LIBS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE SSD_PLUGIN_DIR="${SSD_PLUGIN_DIR}"
                             SSD_FIXTURE_DIR="${SSD_FIXTURE_DIR}")
  add_dependencies(${name} ${SSD_FIXTURE_TARGETS})
  set(labels)
  if(H_NOMEMCHECK)
    set(labels nomemcheck)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES LABELS "${labels}")
endfunction()

ssd_add_host_test(ssd_api_test SOURCES ssd_api_test.cc)
ssd_add_host_test(ssd_query_test SOURCES ssd_query_test.cc)
ssd_add_gtest(ssd_mod_test SOURCES ssd_mod_test.cc)

# The shipped plug-ins beside fixture plug-ins, on emulated drives.
ssd_add_host_test(t10_test SOURCES t10_test.cc)
ssd_add_host_test(example_plugin_test SOURCES example_plugin_test.cc)
# The generic plug-in's probe against the libscsi stand-in, whose definitions
# the program exports so that they preempt libscsi.so.1's.
ssd_add_host_test(t10_scsi_test SOURCES t10_scsi_test.cc LIBS ssd_test_scsi_standin)
set_target_properties(t10_scsi_test PROPERTIES ENABLE_EXPORTS ON)
foreach(t t10_test example_plugin_test t10_scsi_test)
  target_compile_definitions(${t} PRIVATE SSD_T10_PLUGIN="$<TARGET_FILE:t10>"
    SSD_T10_TABLES_PLUGIN="$<TARGET_FILE:t10_test_tables>"
    SSD_EXAMPLE_PLUGIN="$<TARGET_FILE:example_plugin>"
    SSD_EXAMPLE_DRIVES="${PROJECT_SOURCE_DIR}/examples/drives")
  add_dependencies(${t} t10 t10_test_tables example_plugin)
endforeach()
# The allocation stand-in replaces malloc process-wide: a program of its own.
# Valgrind replaces the program's malloc, calloc and free with its own, so
# the stand-in cannot count or fail them there; the sweep runs in the
# default and sanitizer passes.
ssd_add_host_test(ssd_alloc_test SOURCES ssd_alloc_test.cc LIBS ssd_test_failalloc NOMEMCHECK)
# The generic plug-in's own allocations on the ATA path, with its drive table.
target_compile_definitions(ssd_alloc_test PRIVATE
  SSD_T10_TABLES_PLUGIN="$<TARGET_FILE:t10_test_tables>")
target_link_libraries(ssd_alloc_test PRIVATE ${CMAKE_DL_LIBS})
add_dependencies(ssd_alloc_test t10_test_tables)

# The preload form of the shim, in a child process.
add_executable(shim_child shim_child.c)
target_link_libraries(shim_child PRIVATE ssd)
add_dependencies(shim_child ssd_test_plugin_record ssd_plugin_dir ${SSD_FIXTURE_TARGETS})
add_test(NAME plugin_shim_preload
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/shim_preload_test.sh $<TARGET_FILE:shim_child>
                 ${SSD_TEST_PLUGIN_SHIM} ${SSD_FIXTURE_DIR} ${SSD_PLUGIN_DIR})
# A sanitizer runtime must come first unless told that the shim may precede it.
set_tests_properties(plugin_shim_preload PROPERTIES LABELS nomemcheck
                     ENVIRONMENT "ASAN_OPTIONS=verify_asan_link_order=0")
