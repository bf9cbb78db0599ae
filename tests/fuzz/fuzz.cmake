# SPDX-License-Identifier: MIT
# Fuzz targets where untrusted bytes enter, each built with clang and
# libFuzzer and run for a bounded number of inputs by run_fuzz.sh. (The
# description parser's and the parameter walker's targets sit beside their
# areas' tests.)
find_program(SSD_CLANG clang)
find_program(SSD_CLANGXX clang++)
if(NOT SSD_CLANG OR NOT SSD_CLANGXX)
  return()
endif()

set(fuzz_dir ${CMAKE_CURRENT_SOURCE_DIR}/fuzz)
set(fuzz_nvpair_includes)
foreach(dir ${LIBZFS_INCLUDE_DIRS})
  list(APPEND fuzz_nvpair_includes -isystem ${dir})
endforeach()
set(fuzz_library_includes -I${PROJECT_SOURCE_DIR}/include -I${PROJECT_SOURCE_DIR}/src
    -I${PROJECT_SOURCE_DIR}/scsi/include -I${PROJECT_SOURCE_DIR}/scsi/src
    ${fuzz_nvpair_includes})
# libscsi's core and engines, as the shared library is built from them.
get_target_property(fuzz_scsi_sources scsi_objects SOURCES)
list(TRANSFORM fuzz_scsi_sources PREPEND ${PROJECT_SOURCE_DIR}/scsi/)

# ssd_add_fuzz(NAME RUNS COMPILER ARGS...): one bounded fuzz run under CTest.
function(ssd_add_fuzz name runs compiler)
  add_test(NAME fuzz_${name}
           COMMAND ${fuzz_dir}/run_fuzz.sh ${compiler} ${CMAKE_CURRENT_BINARY_DIR}/fuzz_${name}
                   ${runs} ${ARGN})
  set_tests_properties(fuzz_${name} PROPERTIES LABELS "nomemcheck;fuzz")
endfunction()

# libscsi's description of a command's status and sense data.
ssd_add_fuzz(sense 200000 ${SSD_CLANGXX} ${fuzz_dir}/sense_fuzz.cc ${fuzz_scsi_sources}
             -std=c++20 ${fuzz_library_includes} ${SGUTILS2_LIBRARY})

# The Linux engine's handling of a command's results, and the layer's
# log-page code and length check, against the sg_pt stand-in.
ssd_add_fuzz(linux_engine 50000 ${SSD_CLANGXX} ${fuzz_dir}/linux_engine_fuzz.cc
             ${fuzz_scsi_sources} ${PROJECT_SOURCE_DIR}/src/ssd_libscsi_interface.cc
             ${CMAKE_CURRENT_SOURCE_DIR}/support/sg_pt_standin.cc -std=c++20
             ${fuzz_library_includes} -I${CMAKE_CURRENT_SOURCE_DIR}/support
             ${SGUTILS2_LIBRARY} ${NVPAIR_LIBRARY})

# Plug-in file names folded from vendor and product, through the built
# libssd.so.1 and the plug-in directory shim.
ssd_add_fuzz(name_fold 100000 ${SSD_CLANG} ${fuzz_dir}/name_fold_fuzz.c
             ${CMAKE_CURRENT_SOURCE_DIR}/support/plugin_dir_shim.c -D_DEFAULT_SOURCE
             -DSSD_PLUGIN_DIR="${SSD_PLUGIN_DIR}" -I${PROJECT_SOURCE_DIR}/include
             -I${CMAKE_CURRENT_SOURCE_DIR}/support ${fuzz_nvpair_includes}
             $<TARGET_FILE:ssd> -Wl,-rpath,$<TARGET_FILE_DIR:ssd>:$<TARGET_FILE_DIR:scsi>)

# libssd's hex dump lines, read back by the description parser.
ssd_add_fuzz(dump_line 200000 ${SSD_CLANGXX} ${fuzz_dir}/dump_line_fuzz.cc
             ${PROJECT_SOURCE_DIR}/src/ssd_util.cc
             ${PROJECT_SOURCE_DIR}/src/ssd_libscsi_interface.cc
             ${SSD_EMU_SOURCES} -std=c++20 ${fuzz_library_includes}
             $<TARGET_FILE:scsi> ${NVPAIR_LIBRARY} -Wl,-rpath,$<TARGET_FILE_DIR:scsi>)

# ssd-health's table, JSON and Prometheus renderings.
ssd_add_fuzz(report 10000 ${SSD_CLANGXX} ${fuzz_dir}/report_fuzz.cc
             ${PROJECT_SOURCE_DIR}/tools/report.cc ${PROJECT_SOURCE_DIR}/tools/text.cc -std=c++20
             -I${PROJECT_SOURCE_DIR}/tools)

# The generic plug-in's SMART attribute sector decoding and the wear read
# from it, and its drive table's line parser and matching.
ssd_add_fuzz(t10_smart 200000 ${SSD_CLANG} ${fuzz_dir}/t10_smart_fuzz.c
             ${PROJECT_SOURCE_DIR}/plugins/t10/t10_ata.c -I${PROJECT_SOURCE_DIR}/plugins/t10)
ssd_add_fuzz(t10_table 200000 ${SSD_CLANG} ${fuzz_dir}/t10_table_fuzz.c
             ${PROJECT_SOURCE_DIR}/plugins/t10/t10_table.c -I${PROJECT_SOURCE_DIR}/plugins/t10)
