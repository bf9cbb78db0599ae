// SPDX-License-Identifier: MIT
// Fuzzes the drive-description parser, then runs a few commands on what parsed.
#include <cstdlib>
#include <cstring>

#include "emu_drive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	// An exact-size copy, so that ASan sees any over-read.
	char *text = static_cast<char *>(std::malloc(size ? size : 1));
	if (text == nullptr)
		return 0;
	std::memcpy(text, data, size);
	libscsi::emu_drive drive;
	char err[128];
	if (libscsi::emu_parse(text, size, "fuzz", &drive, err, sizeof err) == 0) {
		uint8_t buf[64];
		libscsi::emu_result r;
		const uint8_t inquiry[6] = { 0x12, 0, 0, 0, 36, 0 };
		libscsi::emu_exec(&drive, inquiry, sizeof inquiry, buf, sizeof buf, &r);
		for (unsigned page = 0; page < 64; page++) {
			const uint8_t log_sense[10] = { 0x4D, 0, static_cast<uint8_t>(0x40 | page), 0, 0,
				0, 0, 0xFF, 0xFF, 0 };
			libscsi::emu_exec(&drive, log_sense, sizeof log_sense, buf, sizeof buf, &r);
			if (r.transferred > sizeof buf)
				std::abort();
		}
		// ATA PASS-THROUGH (16): IDENTIFY DEVICE, READ LOG EXT, SMART READ LOG.
		const uint8_t ata[][16] = {
			{ 0x85, 0x08, 0x0E, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xEC, 0 },
			{ 0x85, 0x09, 0x0E, 0, 0, 0, 1, 0, 0x04, 0, 0x07, 0, 0, 0, 0x2F, 0 },
			{ 0x85, 0x08, 0x0E, 0, 0xD5, 0, 8, 0, 0x04, 0, 0x4F, 0, 0xC2, 0, 0xB0, 0 },
		};
		for (const auto &cdb : ata) {
			libscsi::emu_exec(&drive, cdb, sizeof cdb, buf, sizeof buf, &r);
			if (r.transferred > sizeof buf || r.sense_len > sizeof r.sense)
				std::abort();
		}
		libscsi::emu_free(&drive);
	} else if (std::strncmp(err, "fuzz:", 5) != 0 && err[0] != '\0') {
		std::abort(); // every message names the description
	}
	std::free(text);
	return 0;
}
