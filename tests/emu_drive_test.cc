// SPDX-License-Identifier: MIT
// Drive descriptions: what parses, what fails with which line, and how the
// emulated drive answers commands.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "emu_drive.h"

namespace {

using libscsi::emu_drive;
using libscsi::emu_exec;
using libscsi::emu_free;
using libscsi::emu_parse;
using libscsi::emu_result;

// Each test builds one of these from description text, checks rc, then looks at the drive or sends
// it command blocks through emu_exec. Construction runs the parser, and destruction hands the
// drive to emu_free, also after a failed parse or when a failed ASSERT leaves the test early.
struct parsed {
	emu_drive drive{};
	int rc;
	// Left without an initialiser on purpose of order: emu_parse fills it while rc is being
	// initialised, after drive has been zeroed.
	char err[256];
	explicit parsed(const std::string &text)
	    : rc(emu_parse(text.data(), text.size(), "d.txt", &drive, err, sizeof err))
	{
	}
	~parsed() { emu_free(&drive); }
	std::vector<uint8_t> page(unsigned code) const
	{
		// A page without data gives an empty vector, so a comparison fails cleanly instead of
		// reading through null.
		const auto &p = drive.pages[code];
		return p.data ? std::vector<uint8_t>(p.data, p.data + p.len) : std::vector<uint8_t>{};
	}
};

TEST(EmuDrive, ParsesIdentityPagesAndComments)
{
	parsed d(R"(# an SSD at 3 % used
vendor   "ACME    "   # padding kept
product  Fast SSD 200
revision "1.0"
page 0x11
    11 00 00 08          # header
    00 01 03 04 00 00 00 03
refuse 0x2F
)");
	ASSERT_EQ(d.rc, 0) << d.err;
	EXPECT_EQ(std::string(d.drive.vendor, 8), "ACME    ");
	// The identity fields have fixed widths, so lengths are passed explicitly. "Fast SSD 200" has
	// 12 characters and gets four spaces to fill 16.
	EXPECT_EQ(std::string(d.drive.product, 16), "Fast SSD 200    ");
	EXPECT_EQ(std::string(d.drive.revision, 4), "1.0 ");
	EXPECT_EQ(d.page(0x11), (std::vector<uint8_t>{ 0x11, 0, 0, 8, 0, 1, 3, 4, 0, 0, 0, 3 }));
	EXPECT_TRUE(d.drive.pages[0x2F].refused);
	// Supported pages derived: itself and 0x11, not the refused page.
	EXPECT_EQ(d.page(0x00), (std::vector<uint8_t>{ 0x00, 0x00, 0x00, 0x02, 0x00, 0x11 }));
}

TEST(EmuDrive, AcceptsPastedHexDumpForms)
{
	// Offsets come in three forms here: with 0x, bare, and with a colon. None may end up in the
	// page, nor may the character column; page 0x31 must start with 0x31, not with the bare 00
	// before it.
	parsed d(R"(page 0x30
0x00000000 30 00 00 14 00 01 03 04-00 00 00 09 00 02 03 04  0...............
0x00000010 00 00 00 1E 80 00 00 00                          ........
page 0x31
 00     31 00 00 04 00 00 00 00  ....
page 0x32
0000: 32 00 00 00
)");
	ASSERT_EQ(d.rc, 0) << d.err;
	EXPECT_EQ(d.page(0x30), (std::vector<uint8_t>{ 0x30, 0, 0, 0x14, 0, 1, 3, 4, 0, 0, 0, 9, 0, 2,
				    3, 4, 0, 0, 0, 0x1E, 0x80, 0, 0, 0 }));
	EXPECT_EQ(d.page(0x31), (std::vector<uint8_t>{ 0x31, 0, 0, 4, 0, 0, 0, 0 }));
	EXPECT_EQ(d.page(0x32), (std::vector<uint8_t>{ 0x32, 0, 0, 0 }));
}

TEST(EmuDrive, ExplicitSupportedPagesAreKept)
{
	// The list names page 0x00 alone although 0x11 is described too; a derived list would hold
	// both.
	parsed d("page 0x00\n00 00 00 01 00\npage 0x11\n11 00 00 00\n");
	ASSERT_EQ(d.rc, 0) << d.err;
	EXPECT_EQ(d.page(0x00), (std::vector<uint8_t>{ 0, 0, 0, 1, 0 }));
}

struct bad_case {
	const char *name, *text, *err;
};

const bad_case bad_cases[] = {
	{ "bytes before a page", "vendor X\n11 00\n", "d.txt:2: hex bytes before the first \"page\"" },
	{ "unknown keyword", "page 0x11\n11 00 00 00\nserial 123\n", "d.txt:3: unknown keyword \"serial\"" },
	{ "not a byte", "page 0x11\n11 00 zz 00\n", "d.txt:2: not a hex byte: \"zz\"" },
	{ "page code too big", "page 0x40\n", "d.txt:1: expected a page code from 0x00 to 0x3f, not \"0x40\"" },
	{ "page twice", "page 0x11\n11 00 00 00\nrefuse 17\n", "d.txt:3: page 0x11 is described twice" },
	{ "short page", "# c\npage 0x11\n11 00\n\n", "d.txt:4: page 0x11: fewer than the 4 header bytes" },
	{ "vendor too long", "vendor \"ABCDEFGHI\"\n", "d.txt:1: vendor: longer than 8 characters" },
	{ "stray quote", "product \"abc\n", "d.txt:1: product: a quoted value ends in a double quote" },
	{ "no page", "vendor X\n", "d.txt:1: no log page: a drive needs at least one \"page\"" },
	{ "three-digit token", "page 1\n01 00 00 000\n", "d.txt:2: not a hex byte: \"000\"" },
};

TEST(EmuDrive, UnparsableDescriptionsNameFileAndLine)
{
	for (const auto &c : bad_cases) {
		SCOPED_TRACE(c.name);
		parsed d(c.text);
		EXPECT_EQ(d.rc, -1);
		EXPECT_STREQ(d.err, c.err);
		// Checked while d is alive, because its destructor would release any leftovers.
		for (const auto &p : d.drive.pages)
			EXPECT_EQ(p.data, nullptr) << "nothing stays allocated";
	}
}

TEST(EmuDrive, AnswersInquiryLogSenseAndRefusals)
{
	parsed d("vendor \"ACME    \"\nproduct \"Fast SSD 200\"\nrevision 1.0\n"
		 "page 0x11\n11 00 00 08 00 01 03 04 00 00 00 03\nrefuse 0x2f\n");
	ASSERT_EQ(d.rc, 0) << d.err;
	uint8_t buf[512];
	emu_result r;

	const uint8_t inquiry[6] = { 0x12, 0, 0, 0, 36, 0 };
	emu_exec(&d.drive, inquiry, 6, buf, sizeof buf, &r);
	EXPECT_EQ(r.status, 0);
	ASSERT_EQ(r.transferred, 36u);
	EXPECT_EQ(std::string(reinterpret_cast<char *>(buf) + 8, 28), "ACME    Fast SSD 200    1.0 ");

	// Byte 2 holds page control 01 above the six-bit page code: 0x40 | 0x11 = 0x51. Bytes 7 and 8
	// allow 0xFFFB bytes, yet only the page's 12 arrive.
	const uint8_t log_sense[10] = { 0x4D, 0, 0x51, 0, 0, 0, 0, 0xFF, 0xFB, 0 };
	emu_exec(&d.drive, log_sense, 10, buf, sizeof buf, &r);
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.transferred, 12u);
	EXPECT_EQ(buf[11], 3);

	// The allocation length and the buffer both bound the transfer.
	const uint8_t short_alloc[10] = { 0x4D, 0, 0x51, 0, 0, 0, 0, 0x00, 0x04, 0 };
	emu_exec(&d.drive, short_alloc, 10, buf, sizeof buf, &r);
	EXPECT_EQ(r.transferred, 4u);
	emu_exec(&d.drive, log_sense, 10, buf, 6, &r);
	EXPECT_EQ(r.transferred, 6u);

	// Additional sense 0x24 means an invalid field in the command block, 0x20 an unknown operation
	// code. 0x6F is 0x40 | 0x2F, the refused page.
	struct {
		const char *name;
		std::vector<uint8_t> cdb;
		uint8_t asc;
	} refusals[] = {
		{ "refused page", { 0x4D, 0, 0x6F, 0, 0, 0, 0, 0xFF, 0xFB, 0 }, 0x24 },
		{ "page not described", { 0x4D, 0, 0x42, 0, 0, 0, 0, 0xFF, 0xFB, 0 }, 0x24 },
		{ "vital product data", { 0x12, 1, 0x80, 0, 255, 0 }, 0x24 },
		{ "other command", { 0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0 }, 0x20 },
	};
	for (const auto &c : refusals) {
		SCOPED_TRACE(c.name);
		emu_exec(&d.drive, c.cdb.data(), c.cdb.size(), buf, sizeof buf, &r);
		EXPECT_EQ(r.status, 2);
		EXPECT_EQ(r.transferred, 0u);
		// Stops here on a wrong length, since r is reused and the sense bytes read below could be
		// left from an earlier command.
		ASSERT_EQ(r.sense_len, 18u);
		EXPECT_EQ(r.sense[0], 0x70);
		EXPECT_EQ(r.sense[2], 0x05) << "ILLEGAL REQUEST";
		EXPECT_EQ(r.sense[12], c.asc);
	}
}

} // namespace
