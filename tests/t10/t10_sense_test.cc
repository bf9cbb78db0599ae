// SPDX-License-Identifier: MIT
// The generic plug-in's sense decoding, fixed and descriptor formats with the
// ATA fields, and what the ATA path makes of it, as tables of byte strings.
// The sense data a Linux 6.1 kernel (libata) returned comes from the captured
// files of tests/support/data.
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "captured_sense.h"
#include "hex_data.h"
#include "t10_ata.h"

namespace {

using ssd_test::bytes;
using ssd_test::data_file;
using ssd_test::hex;

// Sense data as Linux 6.1 libata returned it: the ATA fields of a fixed
// format answer stand at bytes 8 and 9, the INFORMATION field left zero.
TEST(Sense, SenseFromARealKernelDecodesAsTheKernelsToolsRead)
{
	struct ata_fields {
		int has_ata;
		uint8_t status, error;
		t10_ata_outcome outcome;
	};
	const ata_fields expected[] = {
		{ 0, 0, 0, T10_ATA_REFUSED },	    // LOG SENSE refused
		{ 1, 0x41, 0x04, T10_ATA_ABORTED }, // READ LOG EXT aborted
		{ 1, 0x41, 0x04, T10_ATA_ABORTED }, // SMART READ LOG aborted
	};
	static_assert(std::size(expected) == std::size(ssd_test::captured_senses));
	for (size_t i = 0; i < std::size(expected); i++) {
		const auto &c = ssd_test::captured_senses[i];
		const auto &want = expected[i];
		SCOPED_TRACE(c.file);
		const bytes sense = data_file(c.file);
		ASSERT_EQ(sense.size(), 18u);
		t10_sense s;
		std::memset(&s, 0xEE, sizeof s);
		ASSERT_EQ(t10_sense_decode(sense.data(), sense.size(), &s), 0);
		EXPECT_EQ(s.key, c.key);
		EXPECT_EQ(s.asc, c.asc);
		EXPECT_EQ(s.ascq, c.ascq);
		EXPECT_EQ(s.has_ata, want.has_ata);
		EXPECT_EQ(s.status, want.status);
		EXPECT_EQ(s.error, want.error);
		EXPECT_EQ(t10_ata_classify(&s), want.outcome);
	}
}

TEST(Sense, DecodesBothFormatsAndTellsAbortedFromFailures)
{
	struct row {
		const char *name;
		const char *sense;
		int rc;
		uint8_t key, asc, ascq;
		int has_ata;
		uint8_t status, error;
		t10_ata_outcome outcome;
	} rows[] = {
		// fixed format, ERROR and STATUS in the INFORMATION field
		{ "FixedAborted", "f0 00 0b 04 51 40 01 0a 80 00 00 00 00 1d 00 00 00 00", 0, 0x0B,
		    0, 0x1D, 1, 0x51, 0x04, T10_ATA_ABORTED },
		{ "FixedInterfaceCrc", "f0 00 0b 84 51 40 01 0a 00 00 00 00 47 03 00 00 00 00", 0,
		    0x0B, 0x47, 0x03, 1, 0x51, 0x84, T10_ATA_FAILED },
		{ "FixedDeviceFault", "f0 00 04 04 71 40 01 0a 00 00 00 00 44 00 00 00 00 00", 0,
		    0x04, 0x44, 0, 1, 0x71, 0x04, T10_ATA_FAILED },
		{ "FixedUncorrectable", "f0 00 03 40 51 40 01 0a 00 00 00 00 11 04 00 00 00 00", 0,
		    0x03, 0x11, 0x04, 1, 0x51, 0x40, T10_ATA_FAILED },
		// descriptor format with the ATA Status Return descriptor
		{ "DescriptorAborted",
		    "72 0b 00 00 00 00 00 0e 09 0c 01 04 00 01 00 04 00 07 00 00 40 51", 0, 0x0B, 0,
		    0, 1, 0x51, 0x04, T10_ATA_ABORTED },
		// the descriptor after another one (information, 0Ah bytes)
		{ "DescriptorSecond",
		    "72 0b 00 1d 00 00 00 1a 00 0a 80 00 00 00 00 00 00 00 00 00 "
		    "09 0c 00 04 00 01 00 00 00 00 00 00 40 41",
		    0, 0x0B, 0, 0x1D, 1, 0x41, 0x04, T10_ATA_ABORTED },
		// no descriptor: the sense key alone decides
		{ "DescriptorWithoutAtaAborted", "72 0b 00 00 00 00 00 00", 0, 0x0B, 0, 0, 0, 0, 0,
		    T10_ATA_ABORTED },
		{ "DescriptorWithoutAtaTransport", "72 0b 47 03 00 00 00 00", 0, 0x0B, 0x47, 0x03,
		    0, 0, 0, T10_ATA_FAILED },
		// a descriptor cut short by the additional length is not read
		{ "DescriptorTruncated", "72 0b 00 00 00 00 00 08 09 0c 00 04 00 01 00 00", 0, 0x0B,
		    0, 0, 0, 0, 0, T10_ATA_ABORTED },
		{ "DescriptorIllegalRequest", "72 05 24 00 00 00 00 00", 0, 0x05, 0x24, 0, 0, 0, 0,
		    T10_ATA_REFUSED },
		{ "NotReady", "70 00 02 00 00 00 00 0a 00 00 00 00 04 00 00 00 00 00", 0, 0x02,
		    0x04, 0, 0, 0, 0, T10_ATA_FAILED },
		{ "KeyOnly", "70 00 0b", 0, 0x0B, 0, 0, 0, 0, 0, T10_ATA_ABORTED },
		{ "TooShort", "70 00", -1, 0, 0, 0, 0, 0, 0, T10_ATA_FAILED },
		{ "Empty", "", -1, 0, 0, 0, 0, 0, 0, T10_ATA_FAILED },
		{ "OtherFormat", "7f 0b 00 00 00 00 00 00", -1, 0, 0, 0, 0, 0, 0, T10_ATA_FAILED },
	};
	for (const auto &r : rows) {
		SCOPED_TRACE(r.name);
		bytes sense = hex(r.sense);
		t10_sense s;
		std::memset(&s, 0xEE, sizeof s);
		ASSERT_EQ(t10_sense_decode(sense.data(), sense.size(), &s), r.rc);
		EXPECT_EQ(s.key, r.key);
		EXPECT_EQ(s.asc, r.asc);
		EXPECT_EQ(s.ascq, r.ascq);
		EXPECT_EQ(s.has_ata, r.has_ata);
		EXPECT_EQ(s.status, r.status);
		EXPECT_EQ(s.error, r.error);
		if (r.rc == 0) {
			EXPECT_EQ(t10_ata_classify(&s), r.outcome);
		}
	}
}

// The key of a refused LOG SENSE comes from the same decoder.
TEST(Sense, KeyOfFixedAndDescriptorFormats)
{
	struct sense_case {
		const char *name;
		std::vector<uint8_t> sense;
		int key;
	};
	const sense_case cases[] = {
		{ "fixed, current", { 0x70, 0x00, 0x05, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x24, 0x00 },
		    5 },
		{ "fixed, deferred, valid bit set", { 0xF1, 0x00, 0x03 }, 3 },
		{ "fixed, flags above the key", { 0x70, 0x00, 0xE6 }, 6 },
		{ "descriptor, current", { 0x72, 0x05, 0x24, 0x00, 0, 0, 0, 0 }, 5 },
		{ "descriptor, deferred", { 0x73, 0x0B }, 11 },
		{ "fixed, too short for the key", { 0x70, 0x00 }, -1 },
		{ "one byte", { 0x72 }, -1 },
		{ "empty", {}, -1 },
		{ "vendor format", { 0x7F, 0x05, 0x05 }, -1 },
		{ "not sense data", { 0x00, 0x05, 0x05 }, -1 },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		t10_sense s;
		const int rc = t10_sense_decode(c.sense.data(), c.sense.size(), &s);
		EXPECT_EQ(rc == 0 ? int{ s.key } : rc, c.key);
	}
	t10_sense s;
	EXPECT_EQ(t10_sense_decode(nullptr, 8, &s), -1);
}

} // namespace
