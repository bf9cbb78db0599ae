// SPDX-License-Identifier: MIT
// Drive descriptions: what parses, what fails with which line, and how the
// emulated drive answers commands.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "emu_ata.h"
#include "emu_drive.h"
#include "emu_nvme.h"
#include "emu_parsed.h"
#include "hex_layouts.h"

namespace {

using libscsi::emu_drive;
using libscsi::emu_exec;
using libscsi::emu_free;
using libscsi::emu_parse;
using libscsi::scsi_reply;

using ssd_test::parsed;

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
	EXPECT_EQ(std::string(d.drive.product, 16), "Fast SSD 200    ");
	EXPECT_EQ(std::string(d.drive.revision, 4), "1.0 ");
	EXPECT_EQ(d.page(0x11), (std::vector<uint8_t>{ 0x11, 0, 0, 8, 0, 1, 3, 4, 0, 0, 0, 3 }));
	EXPECT_TRUE(d.drive.pages[0x2F].refused);
	// Supported pages derived: itself and 0x11, not the refused page.
	EXPECT_EQ(d.page(0x00), (std::vector<uint8_t>{ 0x00, 0x00, 0x00, 0x02, 0x00, 0x11 }));
}

// Quoted identity strings take escapes, so that drives reporting any bytes
// (invalid UTF-8, control characters) can be described; "#" inside quotes
// is no comment.
TEST(EmuDrive, QuotedValuesTakeEscapesAndHashes)
{
	parsed d("vendor \"\\x80\\xFF\\x1b[\\\"\\\\\"  # note\nproduct \"A#B \\xc0\\xaf\"\n"
		 "serial \"\\x00x\"\npage 0x11\n11 00 00 00\n");
	ASSERT_EQ(d.rc, 0) << d.err;
	EXPECT_EQ(std::string(d.drive.vendor, 8), std::string("\x80\xFF\x1B[\"\\  ", 8));
	EXPECT_EQ(std::string(d.drive.product, 16), std::string("A#B \xC0\xAF          ", 16));
	EXPECT_EQ(std::string(d.drive.serial, d.drive.serial_len), std::string("\0x", 2));
}

// Every keyword that takes text reads its value by one rule.
struct text_keyword {
	const char *word;
	const char *rest; // the lines that complete a description
	size_t size;
	std::string (*stored)(const emu_drive &); // the field as the model keeps it
};

const text_keyword text_keywords[] = {
	{ "vendor", "page 0x11\n11 00 00 00\n", 8,
	    [](const emu_drive &d) { return std::string(d.vendor, sizeof d.vendor); } },
	{ "product", "page 0x11\n11 00 00 00\n", 16,
	    [](const emu_drive &d) { return std::string(d.product, sizeof d.product); } },
	{ "revision", "page 0x11\n11 00 00 00\n", 4,
	    [](const emu_drive &d) { return std::string(d.revision, sizeof d.revision); } },
	{ "serial", "page 0x11\n11 00 00 00\n", 64,
	    [](const emu_drive &d) { return std::string(d.serial, d.serial_len); } },
	{ "ata-model", "", 40,
	    [](const emu_drive &d) { return std::string(d.ata->model, sizeof d.ata->model); } },
	{ "ata-firmware", "ata-model X\n", 8,
	    [](const emu_drive &d) {
		    return std::string(d.ata->firmware, sizeof d.ata->firmware);
	    } },
	{ "nvme-model", "nvme-smart-log-fails 6\n", 40,
	    [](const emu_drive &d) {
		    return std::string(d.nvme->id.model, sizeof d.nvme->id.model);
	    } },
	{ "nvme-serial", "nvme-smart-log-fails 6\n", 20,
	    [](const emu_drive &d) {
		    return std::string(d.nvme->id.serial, sizeof d.nvme->id.serial);
	    } },
	{ "nvme-firmware", "nvme-smart-log-fails 6\n", 8,
	    [](const emu_drive &d) {
		    return std::string(d.nvme->id.firmware, sizeof d.nvme->id.firmware);
	    } },
};

struct text_value {
	const char *value;
	std::string stored; // before padding; or empty when refused
	const char *err;    // after "d.txt:1: WORD: "; or null
};

const text_value text_values[] = {
	{ "A B", "A B", nullptr },
	{ "\"A\\\"B\"", "A\"B", nullptr },
	{ "\"A\\\\B\"", "A\\B", nullptr },
	{ "\"A\\x41B\"", "AAB", nullptr },
	{ "\"\\x7f\\x80\"", "\x7F\x80", nullptr },
	{ "\" #B \"  # comment", " #B ", nullptr },
	{ "A\"B", "", "a quoted value ends in a double quote" },
	{ "\"AB", "", "a quoted value ends in a double quote" },
	{ "\"A\"B", "", "a quoted value ends in a double quote" },
	{ "\"A\\nB\"", "", "a backslash starts \\\", \\\\ or \\xHH" },
	{ "\"\\x4\"", "", "a backslash starts \\\", \\\\ or \\xHH" },
	{ "A\tB", "", "only printable ASCII characters (\\xHH for others)" },
	{ "\"A\x01\"", "", "only printable ASCII characters (\\xHH for others)" },
};

TEST(EmuDrive, EveryTextKeywordReadsQuotedValuesByOneRule)
{
	for (const auto &k : text_keywords) {
		for (const auto &v : text_values) {
			SCOPED_TRACE(std::string(k.word) + " " + v.value);
			parsed d(std::string(k.word) + " " + v.value + "\n" + k.rest);
			if (v.err != nullptr) {
				EXPECT_EQ(d.rc, -1);
				EXPECT_EQ(std::string(d.err),
				    std::string("d.txt:1: ") + k.word + ": " + v.err);
				continue;
			}
			ASSERT_EQ(d.rc, 0) << d.err;
			std::string want = v.stored;
			if (std::string_view(k.word) != "serial")
				want.resize(k.size, ' ');
			EXPECT_EQ(k.stored(d.drive), want);
		}
		// One character more than the field holds, quoted or not.
		std::string full(k.size, 'M');
		for (const std::string &value : { full + "M", "\"" + full + "\\x41\"" }) {
			parsed d(std::string(k.word) + " " + value + "\n" + k.rest);
			EXPECT_EQ(std::string(d.err),
			    std::string("d.txt:1: ") + k.word + ": longer than " +
				std::to_string(k.size) + " characters");
		}
	}
}

TEST(EmuDrive, ReadsEachPastedLayoutExactly)
{
	for (const auto &c : ssd_test::hex_layout_cases) {
		SCOPED_TRACE(c.name);
		parsed d(std::string("page 0x11\n") + c.lines);
		ASSERT_EQ(d.rc, 0) << d.err;
		EXPECT_EQ(d.page(0x11), c.bytes);
	}
	// A byte-order mark before the first keyword is no part of it.
	parsed bom("\xEF\xBB\xBFpage 0x11\n11 00 00 00\n");
	ASSERT_EQ(bom.rc, 0) << bom.err;
	EXPECT_EQ(bom.page(0x11), (std::vector<uint8_t>{ 0x11, 0, 0, 0 }));
	// Line ends in CRLF after a keyword too.
	parsed crlf("page 0x11\r\n11 00 00 00\r\n");
	ASSERT_EQ(crlf.rc, 0) << crlf.err;
	EXPECT_EQ(crlf.page(0x11), (std::vector<uint8_t>{ 0x11, 0, 0, 0 }));
}

TEST(EmuDrive, ExplicitSupportedPagesAreKept)
{
	parsed d("page 0x00\n00 00 00 01 00\npage 0x11\n11 00 00 00\n");
	ASSERT_EQ(d.rc, 0) << d.err;
	EXPECT_EQ(d.page(0x00), (std::vector<uint8_t>{ 0, 0, 0, 1, 0 }));
}

// A page grows as its bytes arrive: pages from a header alone to the
// largest a page can hold (4 + 0xFFFF bytes) keep every byte in order,
// lines in a page being cut by comments with and without quotes in them.
TEST(EmuDrive, PagesOfEverySizeKeepEveryByte)
{
	for (size_t len : { size_t{ 4 }, size_t{ 64 }, size_t{ 65 }, size_t{ 1000 },
		 libscsi::emu_max_page_len }) {
		SCOPED_TRACE(len);
		std::string text = "vendor ACME # \"quoted\" # twice\npage 0x11\n";
		std::vector<uint8_t> want(len);
		char hex[4];
		for (size_t i = 0; i < len; i++) {
			want[i] = static_cast<uint8_t>(i * 7 + i / 256);
			std::snprintf(hex, sizeof hex, "%02x", want[i]);
			text += hex;
			text += i % 16 == 15 || i + 1 == len ? (i % 32 == 15 ? " # \"x\"\n" : "\n")
							     : " ";
		}
		text += "refuse 0x2f\n";
		parsed d(text);
		ASSERT_EQ(d.rc, 0) << d.err;
		EXPECT_EQ(d.page(0x11), want);
		EXPECT_EQ(std::string(d.drive.vendor, 8), "ACME    ");
		EXPECT_TRUE(d.drive.pages[0x2F].refused);
	}
}

// Hex lines of @len bytes of a pattern that tells pages apart by @seed.
std::string page_lines(size_t len, unsigned seed, std::vector<uint8_t> *bytes)
{
	std::string text;
	char hex[4];
	for (size_t i = 0; i < len; i++) {
		auto b = static_cast<uint8_t>(i * 13 + i / 256 + seed);
		bytes->push_back(b);
		std::snprintf(hex, sizeof hex, "%02x", b);
		text += hex;
		text += i % 16 == 15 || i + 1 == len ? "\n" : " ";
	}
	return text;
}

// The pages of a drive lie one after another in one growing allocation:
// each keeps its own bytes however the ones before it made that grow, a
// page after others may still hold the most a page can, and the limit
// counts each page's bytes alone.
TEST(EmuDrive, EachOfSeveralPagesKeepsItsOwnBytes)
{
	const uint8_t codes[] = { 0x0D, 0x11, 0x2F, 0x30, 0x3F };
	const size_t lens[] = { 4, 70, 1000, libscsi::emu_max_page_len, 5 };
	std::string text = "vendor ACME\n";
	std::vector<std::vector<uint8_t>> want(std::size(codes));
	for (size_t i = 0; i < std::size(codes); i++) {
		char head[16];
		std::snprintf(head, sizeof head, "page 0x%02x\n", codes[i]);
		text += head + page_lines(lens[i], static_cast<unsigned>(i), &want[i]);
	}
	parsed d(text);
	ASSERT_EQ(d.rc, 0) << d.err;
	for (size_t i = 0; i < std::size(codes); i++) {
		SCOPED_TRACE(static_cast<unsigned>(codes[i]));
		EXPECT_EQ(d.page(codes[i]), want[i]);
	}
	EXPECT_EQ(d.page(0x00),
	    (std::vector<uint8_t>{ 0, 0, 0, 6, 0, 0x0D, 0x11, 0x2F, 0x30, 0x3F }));

	std::vector<uint8_t> ignored;
	parsed over("page 0x0d\n" + page_lines(100, 0, &ignored) + "page 0x2f\n" +
	    page_lines(libscsi::emu_max_page_len + 1, 1, &ignored));
	EXPECT_EQ(over.rc, -1);
	EXPECT_TRUE(std::string(over.err).ends_with(": page 0x2f: longer than 65539 bytes"))
	    << over.err;
	EXPECT_EQ(over.drive.page_bytes, nullptr) << "nothing stays allocated";
}

struct bad_case {
	const char *name, *text, *err;
};

// Page 0x11 with one byte more than a page can hold (4 + 0xFFFF), 16 a line:
// the 65,540th byte is on line 4,098.
const std::string overlong_page = [] {
	std::string text = "page 0x11\n";
	std::string line;
	for (int i = 0; i < 16; i++)
		line += "00 ";
	line.back() = '\n';
	for (int i = 0; i < 4097; i++)
		text += line;
	return text;
}();

const bad_case bad_cases[] = {
	{ "bytes before a page", "vendor X\n11 00\n",
	    "d.txt:2: hex bytes before the first \"page\"" },
	// once they were added to the page above the keyword
	{ "bytes after a keyword that ended the page", "page 0x11\n11 00 00 08\nserial S1\n00 01\n",
	    "d.txt:4: hex bytes outside a page (a keyword ends the page before it)" },
	{ "unknown keyword", "page 0x11\n11 00 00 00\nmodel 123\n",
	    "d.txt:3: unknown keyword \"model\"" },
	{ "not a byte", "page 0x11\n11 00 zz 00\n", "d.txt:2: not a hex byte: \"zz\"" },
	{ "page code too big", "page 0x40\n",
	    "d.txt:1: expected a page code from 0x00 to 0x3f, not \"0x40\"" },
	{ "page twice", "page 0x11\n11 00 00 00\nrefuse 17\n",
	    "d.txt:3: page 0x11 is described twice" },
	{ "short page", "# c\npage 0x11\n11 00\n\n",
	    "d.txt:4: page 0x11: fewer than the 4 header bytes" },
	{ "vendor too long", "vendor \"ABCDEFGHI\"\n",
	    "d.txt:1: vendor: longer than 8 characters" },
	{ "stray quote", "product \"abc\n",
	    "d.txt:1: product: a quoted value ends in a double quote" },
	{ "empty", "", "d.txt: no drive described: the file holds no keyword" },
	{ "comments only", "# vendor X\n\n",
	    "d.txt:2: no drive described: the file holds no keyword" },
	{ "three-digit token", "page 1\n01 00 00 000\n", "d.txt:2: not a hex byte: \"000\"" },
	{ "bad second digit", "page 1\n01 00 00 0g0\n", "d.txt:2: not a hex byte: \"0g0\"" },
	{ "lone bad character between dashes", "page 1\n01-00-00-g-00\n",
	    "d.txt:2: not a hex byte: \"g\"" },
	{ "unknown escape", "vendor \"a\\n\"\n",
	    "d.txt:1: vendor: a backslash starts \\\", \\\\ or \\xHH" },
	{ "short hex escape", "vendor \"\\x4\"\n",
	    "d.txt:1: vendor: a backslash starts \\\", \\\\ or \\xHH" },
	{ "escape past the field", "revision \"abcd\\x41\"\n",
	    "d.txt:1: revision: longer than 4 characters" },
	{ "raw byte outside quotes", "vendor a\x80\n",
	    "d.txt:1: vendor: only printable ASCII characters (\\xHH for others)" },
	{ "empty serial", "serial \"\"\n",
	    "d.txt:1: serial: empty (a drive without a serial number has no \"serial\")" },
	{ "serial too long",
	    "serial 12345678901234567890123456789012345678901234567890123456789012345\n",
	    "d.txt:1: serial: longer than 64 characters" },
	// Lines that a looser reading would take only in part.
	{ "hexdump -C repeat mark", "page 0x11\n00000000  11 00 00 00\n*\n",
	    "d.txt:3: \"*\" stands for repeated lines, which are not written out: dump with \"hexdump -Cv\"" },
	{ "hexdump without -C (16-bit words)", "page 0x11\n0000000 0011 0000\n",
	    "d.txt:2: not a hex byte: \"0011\"" },
	{ "hexdump -C with words", "page 0x11\n00000000  0011 0000  |....|\n",
	    "d.txt:2: not a group of hex bytes: \"0011\"" },
	{ "xxd with a cut group", "page 0x11\n00000000: 1100 000 ....\n",
	    "d.txt:2: not a group of hex bytes: \"000\"" },
	{ "dump line with a shifted column",
	    "page 0x11\n0x00000000 11 00 00 08  00 01 03 04 00 00 00 03  ....\n",
	    "d.txt:2: dump line: byte 4 is not two hex digits in its column" },
	{ "offset then text", "page 0x11\n0000: 11 00 zz\n",
	    "d.txt:2: not a group of hex bytes: \"zz\"" },
	{ "page longer than the limit", overlong_page.c_str(),
	    "d.txt:4098: page 0x11: longer than 65539 bytes" },
	// A file that never showed a keyword is quoted nowhere.
	{ "password file", "root:$y$j9T$secret:19000:0:99999:7:::\n",
	    "d.txt:1: not a drive description: expected a keyword (vendor, product, revision, "
	    "serial, page, refuse, ata-model, ata-firmware, ata-gpl, ata-log, ata-sense, ata-smart, "
	    "ata-smart-attributes, ata-smart-data, nvme-model, nvme-serial, nvme-firmware, "
	    "nvme-smart-log, nvme-smart-log-fails), hex bytes or a comment" },
	{ "text after comments", "# notes\n\nsecret words here\nvendor X\n",
	    "d.txt:3: not a drive description: expected a keyword (vendor, product, revision, "
	    "serial, page, refuse, ata-model, ata-firmware, ata-gpl, ata-log, ata-sense, ata-smart, "
	    "ata-smart-attributes, ata-smart-data, nvme-model, nvme-serial, nvme-firmware, "
	    "nvme-smart-log, nvme-smart-log-fails), hex bytes or a comment" },
};

TEST(EmuDrive, UnparsableDescriptionsNameFileAndLine)
{
	for (const auto &c : bad_cases) {
		SCOPED_TRACE(c.name);
		parsed d(c.text);
		EXPECT_EQ(d.rc, -1);
		EXPECT_STREQ(d.err, c.err);
		EXPECT_EQ(d.drive.page_bytes, nullptr) << "nothing stays allocated";
	}
}

// A keyword given twice is an error naming the second line, for every
// keyword that a description gives once; a page keyword repeats for other
// pages.
TEST(EmuDrive, AKeywordGivenTwiceIsAnError)
{
	struct twice_case {
		const char *word, *value, *rest; // @rest completes the description
	} cases[] = {
		{ "vendor", "ACME", "page 0x11\n11 00 00 00\n" },
		{ "product", "X1", "page 0x11\n11 00 00 00\n" },
		{ "revision", "1.0", "page 0x11\n11 00 00 00\n" },
		{ "serial", "S1", "page 0x11\n11 00 00 00\n" },
		{ "ata-model", "X", "" },
		{ "ata-firmware", "EXM02B6Q", "ata-model X\n" },
		{ "ata-gpl", "no", "ata-model X\n" },
		{ "ata-sense", "descriptor", "ata-model X\n" },
		{ "ata-smart", "disabled", "ata-model X\n" },
		{ "ata-smart-attributes", "", "ata-model X\n" },
		{ "ata-smart-data", "", "ata-model X\n" },
		{ "nvme-model", "M", "nvme-smart-log-fails 6\n" },
		{ "nvme-serial", "S", "nvme-smart-log-fails 6\n" },
		{ "nvme-firmware", "F", "nvme-smart-log-fails 6\n" },
		{ "nvme-smart-log", "", "nvme-model M\n" },
		{ "nvme-smart-log-fails", "6", "nvme-model M\n" },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.word);
		const std::string line = std::string(c.word) + " " + c.value + "\n";
		parsed once(c.rest + line);
		EXPECT_EQ(once.rc, 0) << once.err;
		// the same value again, or another one: an error either way
		parsed twice(c.rest + line + "# a comment\n" + line);
		EXPECT_EQ(twice.rc, -1);
		const size_t n = std::count(c.rest, c.rest + std::strlen(c.rest), '\n') + 3;
		EXPECT_EQ(std::string(twice.err),
		    "d.txt:" + std::to_string(n) + ": " + c.word + " is given twice");
	}
	// page keywords name their page: other pages may follow
	parsed pages("page 0x11\n11 00 00 00\npage 0x2f\n2f 00 00 00\nrefuse 0x0d\nrefuse 0x0e\n");
	EXPECT_EQ(pages.rc, 0) << pages.err;
	parsed logs("ata-model X\nata-log 4 0\n01\nata-log 4 7\n01\n");
	EXPECT_EQ(logs.rc, 0) << logs.err;

	// the cases above are every keyword the tables give once
	std::vector<std::string> once, tried;
	for (auto kind :
	    { libscsi::emu_scsi_keyword, libscsi::emu_ata_keyword, libscsi::emu_nvme_keyword })
		for (size_t i = 0; !kind(i).word.empty(); i++)
			if (kind(i).once)
				once.emplace_back(kind(i).word);
	for (const auto &c : cases)
		tried.emplace_back(c.word);
	std::sort(once.begin(), once.end());
	std::sort(tried.begin(), tried.end());
	EXPECT_EQ(tried, once);
}

TEST(EmuDrive, AnswersInquiryLogSenseAndRefusals)
{
	parsed d("vendor \"ACME    \"\nproduct \"Fast SSD 200\"\nrevision 1.0\n"
		 "page 0x11\n11 00 00 08 00 01 03 04 00 00 00 03\nrefuse 0x2f\n");
	ASSERT_EQ(d.rc, 0) << d.err;
	uint8_t buf[512];
	scsi_reply r;

	const uint8_t inquiry[6] = { 0x12, 0, 0, 0, 36, 0 };
	emu_exec(&d.drive, inquiry, 6, buf, sizeof buf, &r);
	EXPECT_EQ(r.status, 0);
	ASSERT_EQ(r.transferred, 36u);
	EXPECT_EQ(std::string(reinterpret_cast<char *>(buf) + 8, 28),
	    "ACME    Fast SSD 200    1.0 ");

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

	struct {
		const char *name;
		std::vector<uint8_t> cdb;
		uint8_t asc;
	} refusals[] = {
		{ "refused page", { 0x4D, 0, 0x6F, 0, 0, 0, 0, 0xFF, 0xFB, 0 }, 0x24 },
		{ "page not described", { 0x4D, 0, 0x42, 0, 0, 0, 0, 0xFF, 0xFB, 0 }, 0x24 },
		{ "serial number page without a serial", { 0x12, 1, 0x80, 0, 255, 0 }, 0x24 },
		{ "other vital product data page", { 0x12, 1, 0x83, 0, 255, 0 }, 0x24 },
		{ "page code without EVPD", { 0x12, 0, 0x80, 0, 255, 0 }, 0x24 },
		{ "other command", { 0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0 }, 0x20 },
	};
	for (const auto &c : refusals) {
		SCOPED_TRACE(c.name);
		emu_exec(&d.drive, c.cdb.data(), c.cdb.size(), buf, sizeof buf, &r);
		EXPECT_EQ(r.status, 2);
		EXPECT_EQ(r.transferred, 0u);
		ASSERT_EQ(r.sense_len, 18u);
		EXPECT_EQ(r.sense[0], 0x70);
		EXPECT_EQ(r.sense[2], 0x05) << "ILLEGAL REQUEST";
		EXPECT_EQ(r.sense[12], c.asc);
	}
}

TEST(EmuDrive, VitalProductDataFollowsTheSerialKeyword)
{
	const uint8_t supported[6] = { 0x12, 1, 0x00, 0, 255, 0 };
	const uint8_t serial[6] = { 0x12, 1, 0x80, 0, 255, 0 };
	uint8_t buf[255];
	scsi_reply r;

	parsed without("page 0x11\n11 00 00 00\n");
	ASSERT_EQ(without.rc, 0) << without.err;
	emu_exec(&without.drive, supported, 6, buf, sizeof buf, &r);
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(std::vector<uint8_t>(buf, buf + r.transferred),
	    (std::vector<uint8_t>{ 0, 0, 0, 1, 0x00 }));

	parsed with("serial \"  S1X 42\"  # spaces kept\npage 0x11\n11 00 00 00\n");
	ASSERT_EQ(with.rc, 0) << with.err;
	emu_exec(&with.drive, supported, 6, buf, sizeof buf, &r);
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(std::vector<uint8_t>(buf, buf + r.transferred),
	    (std::vector<uint8_t>{ 0, 0, 0, 2, 0x00, 0x80 }));
	emu_exec(&with.drive, serial, 6, buf, sizeof buf, &r);
	EXPECT_EQ(r.status, 0);
	ASSERT_EQ(r.transferred, 4u + 8u);
	EXPECT_EQ(buf[1], 0x80);
	EXPECT_EQ(buf[3], 8);
	EXPECT_EQ(std::string(reinterpret_cast<char *>(buf) + 4, 8), "  S1X 42");

	// The allocation length bounds the page like any other transfer.
	const uint8_t short_alloc[6] = { 0x12, 1, 0x80, 0, 6, 0 };
	emu_exec(&with.drive, short_alloc, 6, buf, sizeof buf, &r);
	EXPECT_EQ(r.transferred, 6u);
}

} // namespace

// An old disk that knows no log page: every LOG SENSE, page 0x00 included,
// is refused, with or without "refuse" lines.
TEST(EmuDrive, ADriveWithoutPagesRefusesEveryLogSense)
{
	for (const char *text :
	    { "vendor OLD\nproduct \"DISK 1\"\n", "vendor OLD\nrefuse 0x00\n" }) {
		SCOPED_TRACE(text);
		parsed d(text);
		ASSERT_EQ(d.rc, 0) << d.err;
		uint8_t buf[512];
		scsi_reply r;
		const uint8_t inquiry[6] = { 0x12, 0, 0, 0, 36, 0 };
		emu_exec(&d.drive, inquiry, 6, buf, sizeof buf, &r);
		EXPECT_EQ(r.status, 0);
		EXPECT_EQ(std::string(reinterpret_cast<char *>(buf) + 8, 8), "OLD     ");
		for (uint8_t page : { 0x00, 0x11, 0x2f }) {
			const uint8_t log_sense[10] = { 0x4D, 0, static_cast<uint8_t>(0x40 | page),
				0, 0, 0, 0, 0xFF, 0xFB, 0 };
			emu_exec(&d.drive, log_sense, 10, buf, sizeof buf, &r);
			EXPECT_EQ(r.status, 2) << "page " << +page;
			EXPECT_EQ(r.sense[2], 0x05) << "ILLEGAL REQUEST";
			EXPECT_EQ(r.sense[12], 0x24) << "INVALID FIELD IN CDB";
		}
	}
}
