// SPDX-License-Identifier: MIT
// One reader of the hex lines pasted into drive descriptions, shared by the
// SCSI, ATA and NVMe parts of the format; each part decides where the bytes go.
#ifndef LIBSCSI_EMU_HEX_H
#define LIBSCSI_EMU_HEX_H

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace libscsi {

// How a line of hex bytes is laid out. Each layout is recognised from the
// line's start alone, so that no byte is ever taken for an offset.
enum class hex_layout {
	plain,	      // bytes only: "11 00 00 08", "11-00"
	colon_offset, // "0000: 11 00", xxd's "00000000: 1100 0008  ....", "000-015: ..."
	hexdump_c,    // "00000000  11 00 00 08 ...  00 ...  |....|"
	od,	      // od -Ax -tx1: "000000 11 00 00 08"
	libssd_dump,  // "0x00000000 11 00 ... 03-00 ...  ................"
	repeat,	      // "*": the line before stands for the lines up to the next offset
};

struct hex_line {
	hex_layout layout = hex_layout::plain;
	bool has_offset = false;      // an offset column in hex: @offset
	bool range = false;	      // an offset column of two numbers ("000-015:")
	size_t offset = 0;	      // SIZE_MAX when too large to hold
	std::string_view offset_text; // the offset column as written
	std::string_view rest;	      // what follows the offset column
};

// Recognises the layout of @line (trimmed, its comment removed, starting
// with its first word); false when it is no hex line at all, e.g. a word.
bool hex_line_of(std::string_view line, hex_line *out);

// Receives one byte of a line; a non-zero result stops the reading.
using hex_put = int (*)(void *ctx, uint8_t byte);

// Reads every byte of @line in order, passing each to @put. Returns 0, the
// first non-zero result of @put, or -1 with the reason in @why when a part
// of the line cannot be read exactly (it is then never partly skipped).
int hex_line_read(const hex_line &line, hex_put put, void *ctx, char *why, size_t whylen);

} // namespace libscsi

#endif
