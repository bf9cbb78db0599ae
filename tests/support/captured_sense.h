// SPDX-License-Identifier: MIT
// The sense data a real kernel returned (tests/support/data/sense-*.txt), with
// what its fields say, for libscsi's engines and the generic plug-in's decoder.
#ifndef SSD_TEST_CAPTURED_SENSE_H
#define SSD_TEST_CAPTURED_SENSE_H

#include <cstdint>

namespace ssd_test {

struct captured_sense {
	const char *file; // in tests/support/data
	uint8_t opcode;	  // the command that ended with it
	uint8_t key, asc, ascq;
	const char *ending; // libscsi's message after "command 0xNN ended with status "
};

// Linux 6.1 libata on an emulated SATA disk; the names are those sg3_utils
// printed beside the bytes.
inline constexpr captured_sense captured_senses[] = {
	{ "sense-sata-log-sense-refused.txt", 0x4D, 0x05, 0x20, 0x00,
	    "0x02 (Check Condition), sense key 0x5 (Illegal Request), additional sense 0x20/0x00 "
	    "(Invalid command operation code)" },
	{ "sense-sata-read-log-ext-aborted.txt", 0x85, 0x0B, 0x00, 0x00,
	    "0x02 (Check Condition), sense key 0xb (Aborted Command), additional sense 0x00/0x00 "
	    "(No additional sense information)" },
	{ "sense-sata-smart-read-log-aborted.txt", 0x85, 0x0B, 0x00, 0x00,
	    "0x02 (Check Condition), sense key 0xb (Aborted Command), additional sense 0x00/0x00 "
	    "(No additional sense information)" },
};

} // namespace ssd_test

#endif
