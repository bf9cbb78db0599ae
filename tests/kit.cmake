# SPDX-License-Identifier: MIT
# The installed kit as callers and plug-in authors use it: pkg-config and
# find_package(libssd) builds (gcc, g++, clang) and ssd-plugin-try. The
# programs it builds carry no sanitizer, so the sanitizer build leaves it out.
find_program(SSD_KIT_CLANG clang)
if(SSD_KIT_CLANG AND NOT SSD_SANITIZE)
  add_test(NAME kit
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/check_kit.sh ${PROJECT_BINARY_DIR}
                   ${PROJECT_SOURCE_DIR} ${SSD_SCSI_LIBDIR} ${CMAKE_C_COMPILER}
                   ${CMAKE_CXX_COMPILER} ${SSD_KIT_CLANG})
  set_tests_properties(kit PROPERTIES LABELS nomemcheck)
endif()
