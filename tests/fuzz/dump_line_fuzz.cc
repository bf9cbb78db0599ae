// SPDX-License-Identifier: MIT
// Fuzzes libssd's hex dump line: any offset, any 0 to 16 bytes. Checked:
// the line's layout column by column (offset, 16 fields of two upper-case
// digits and a separator, the characters), and, for offsets a description
// can hold, that libscsi's description parser reads the line back into
// exactly the dumped bytes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "emu_drive.h"
#include "ssd_impl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 9)
		return 0;
	size_t offset = 0;
	std::memcpy(&offset, data, sizeof offset);
	if ((data[8] & 0x80) != 0)
		offset &= 0xFFFFFFFFu;
	size_t k = (data[8] & 0x7F) % (libssd::dump_bytes_per_line + 1);
	if (size - 9 < k)
		return 0;
	const unsigned char *bytes = data + 9;

	libssd::dump_line_buffer buf;
	std::string line = libssd::format_dump_line(buf, offset, bytes, k);

	char head[32];
	int n = std::snprintf(head, sizeof head, "0x%08zx ", offset);
	if (line.compare(0, static_cast<size_t>(n), head) != 0)
		std::abort();
	static const char digits[] = "0123456789ABCDEF";
	size_t at = static_cast<size_t>(n);
	if (line.size() != at + 3 * libssd::dump_bytes_per_line + 1 + k)
		std::abort();
	for (size_t i = 0; i < libssd::dump_bytes_per_line; i++, at += 3) {
		std::string field = line.substr(at, 3);
		std::string want = "   ";
		if (i < k)
			want = { digits[bytes[i] >> 4], digits[bytes[i] & 15], i == 7 ? '-' : ' ' };
		if (field != want)
			std::abort();
	}
	if (line[at++] != ' ')
		std::abort();
	for (size_t i = 0; i < k; i++) {
		char c = bytes[i] >= 0x20 && bytes[i] < 0x7F ? static_cast<char>(bytes[i]) : '.';
		if (line[at + i] != c)
			std::abort();
	}

	// Pasted into a drive description after a 4-byte header, the line gives
	// back its bytes (the dump writes no line without bytes).
	if (offset > 0xFFFFFFFFu || k == 0)
		return 0;
	std::string text = "page 0x01\n00 00 00 00\n" + line + "\n";
	libscsi::emu_drive drive;
	char err[256];
	if (libscsi::emu_parse(text.data(), text.size(), "dump", &drive, err, sizeof err) != 0)
		std::abort();
	if (drive.pages[1].len != 4 + k ||
	    std::memcmp(libscsi::emu_page_data(&drive, 1) + 4, bytes, k) != 0)
		std::abort();
	libscsi::emu_free(&drive);
	return 0;
}
