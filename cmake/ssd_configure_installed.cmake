# SPDX-License-Identifier: MIT
# Run at install time: configures a file for the prefix actually installed to
# (cmake --install --prefix may differ from the configured one) and writes it
# into DEST under that prefix. The template gets the paths from DEST to
# the prefix and to libscsi's directory, so that it can name them relative to
# its own location and follow a staging directory too.
# The configured text goes straight to its destination and nothing is written
# into the build tree, so that installations of one build tree into different
# staging directories can run at the same time.
# Expects SRC, NAME (the installed file's name), DEST (relative to the
# prefix) and the template's variables.
set(dest_dir "${CMAKE_INSTALL_PREFIX}/${DEST}")
file(RELATIVE_PATH TO_PREFIX "${dest_dir}" "${CMAKE_INSTALL_PREFIX}")
file(RELATIVE_PATH TO_SCSI_LIBDIR "${dest_dir}" "${SSD_SCSI_LIBDIR}")
string(REGEX REPLACE "/$" "" TO_PREFIX "${TO_PREFIX}")
file(READ "${SRC}" template)
string(CONFIGURE "${template}" configured @ONLY)

# As file(INSTALL) does: the staging directory before the prefix, the file
# listed in the install manifest under its final path (without the staging
# directory, as CMake lists its own files), rewritten only when it differs,
# mode 0644, and the message CMAKE_INSTALL_MESSAGE asks for.
set(installed "$ENV{DESTDIR}${dest_dir}/${NAME}")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${dest_dir}/${NAME}")
set(current)
if(EXISTS "${installed}" AND NOT IS_DIRECTORY "${installed}")
  file(READ "${installed}" current)
endif()
if(current STREQUAL configured)
  if(NOT CMAKE_INSTALL_MESSAGE MATCHES "^(NEVER|LAZY)$")
    message(STATUS "Up-to-date: ${installed}")
  endif()
else()
  if(NOT CMAKE_INSTALL_MESSAGE STREQUAL "NEVER")
    message(STATUS "Installing: ${installed}")
  endif()
  file(MAKE_DIRECTORY "$ENV{DESTDIR}${dest_dir}")
  file(WRITE "${installed}" "${configured}")
  file(CHMOD "${installed}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()
