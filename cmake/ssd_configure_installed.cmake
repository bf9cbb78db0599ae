# SPDX-License-Identifier: MIT
# Run at install time: configures a file for the prefix actually installed to
# (cmake --install --prefix may differ from the configured one) and installs
# it into DEST under that prefix. The template gets the paths from DEST to
# the prefix and to libscsi's directory, so that it can name them relative to
# its own location and follow a staging directory too.
# Expects SRC, OUT, DEST (relative to the prefix) and the template's variables.
set(dest_dir "${CMAKE_INSTALL_PREFIX}/${DEST}")
file(RELATIVE_PATH TO_PREFIX "${dest_dir}" "${CMAKE_INSTALL_PREFIX}")
file(RELATIVE_PATH TO_SCSI_LIBDIR "${dest_dir}" "${SSD_SCSI_LIBDIR}")
string(REGEX REPLACE "/$" "" TO_PREFIX "${TO_PREFIX}")
configure_file("${SRC}" "${OUT}" @ONLY)
file(INSTALL "${OUT}" DESTINATION "${dest_dir}")
