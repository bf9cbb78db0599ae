/* SPDX-License-Identifier: MIT */
/*
 * Emulated MegaRAID controllers: a controller description names physical
 * drives by id, each with a drive description of its own, and answers the
 * firmware pass-through packets the megaraid engine sends as the driver and
 * the controller's firmware would (a PD list query, and pass-through frames
 * to the drives).
 */
#ifndef LIBSCSI_EMU_MEGARAID_H
#define LIBSCSI_EMU_MEGARAID_H

#include <cstddef>

#include "emu_keywords.h"
#include "libscsi.h"
#include "megaraid_abi.h"

namespace libscsi {

struct emu_controller;

/* Row @i of the controller keyword table; its word is empty past the last row. */
keyword_info emu_controller_keyword(size_t i);

/* Whether @len bytes of @text are a controller description (its first keyword). */
bool emu_is_controller(const char *text, size_t len);

/*
 * Reads and parses the controller description at @path and, of the drive
 * descriptions it names, that of physical drive @drive only (none for -1,
 * the controller itself): a target addresses one drive, so a controller of
 * n drives costs each of them two files, not n + 1. Returns 0 with the
 * controller in *@out (released with emu_controller_free()), or sets the
 * handle's error and returns -1.
 */
int emu_controller_open(libscsi_hdl_t *hdl, const char *path, int drive, emu_controller **out);

/* Releases a controller and its drives; null is ignored. */
void emu_controller_free(emu_controller *c);

/*
 * Answers one packet: the PD list names every drive described, and a
 * pass-through frame reaches the drive loaded (any other is not found). It
 * fills the packet's data buffers, the sense buffer it points
 * to and the frame's completion status, as the driver copies them back.
 * Returns 0, or the errno value with which the driver refuses the packet.
 */
int emu_controller_submit(emu_controller *c, mfi::ioc_packet *ioc);

} // namespace libscsi

#endif
