// SPDX-License-Identifier: MIT
// The hex layouts a drive description accepts, as the tools that make them
// write them, character columns holding "#" and "|". One reader takes them
// for SCSI log pages, ATA logs and the NVMe SMART log alike, so each of
// those tests reads this one table in its own place.
#ifndef SSD_TEST_HEX_LAYOUTS_H
#define SSD_TEST_HEX_LAYOUTS_H

#include <cstdint>
#include <vector>

namespace ssd_test {

struct hex_layout_case {
	const char *name;
	const char *lines;	    // the bytes, from offset 0
	std::vector<uint8_t> bytes; // as read
	bool range = false;	    // offsets are ranges, which name no single offset
};

// A log page 0x11 of 24 bytes: header, two parameters.
inline const std::vector<uint8_t> page_24 = { 0x11, 0, 0, 0x14, 0, 1, 3, 4, 0, 0, 0, 3, 0, 2, 3, 4,
	0, 0, 0, 0x1E, 0x80, 0, 0x23, 0x20 };

inline const hex_layout_case hex_layout_cases[] = {
	{ "plain bytes, any spacing and case",
	    "  11 00 00 14 00   01 03 04 # header and a parameter\n"
	    "0 0 0 3 00 02 03 04\n00 00 00 1e 80 00 23 20\n",
	    page_24 },
	{ "hexdump -C",
	    "00000000  11 00 00 14 00 01 03 04  00 00 00 03 00 02 03 04  |................|\n"
	    "00000010  00 00 00 1e 80 00 23 20                           |......# |\n"
	    "00000018\n",
	    page_24 },
	{ "default xxd",
	    "00000000: 1100 0014 0001 0304 0000 0003 0002 0304  ................\n"
	    "00000010: 0000 001e 8000 2320                      ......# \n",
	    page_24 },
	{ "xxd with an odd byte count", "00000000: 1100 0000 ff  .....\n",
	    { 0x11, 0, 0, 0, 0xFF } },
	{ "libssd's dump",
	    "0x00000000 11 00 00 14 00 01 03 04-00 00 00 03 00 02 03 04  ................\n"
	    "0x00000010 00 00 00 1E 80 00 23 20                          ......# \n",
	    page_24 },
	{ "offset column with a colon", "0000: 11 00 00 00\n", { 0x11, 0, 0, 0 } },
	{ "od -Ax -tx1",
	    "000000 11 00 00 14 00 01 03 04 00 00 00 03 00 02 03 04\n"
	    "000010 00 00 00 1e 80 00 23 20\n"
	    "000018\n",
	    page_24 },
	{ "offset columns that are ranges, character column between bars",
	    "000-015: 11 00 00 14 00 01 03 04 00 00 00 03 00 02 03 04 |.......|\n"
	    "016-023: 00 00 00 1e 80 00 23 20 |......# |\n",
	    page_24, true },
	{ "plain bytes after three spaces are all kept", "11    00 00 04 01 02 03 04\n",
	    { 0x11, 0, 0, 4, 1, 2, 3, 4 } },
	{ "an offset line of more than 16 bytes is kept whole",
	    "0000: 11 00 00 0e 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e\n",
	    { 0x11, 0, 0, 0x0E, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14 } },
	{ "CRLF line ends", "11 00 00 00\r\n", { 0x11, 0, 0, 0 } },
};

} // namespace ssd_test

#endif
