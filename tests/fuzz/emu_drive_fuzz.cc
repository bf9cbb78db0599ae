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
		libscsi::emu_free(&drive);
	} else if (std::strncmp(err, "fuzz:", 5) != 0 && err[0] != '\0') {
		std::abort(); // every message names the description
	}
	std::free(text);
	return 0;
}
