// SPDX-License-Identifier: MIT
// The debug switch, the trace printers, the hex dump and the message tables.
#include "libssd.h"
#include "libssd_lsi.h"

#include <climits>
#include <cstdarg>
#include <string>

#include <gtest/gtest.h>

#include "capture.h"

using ssd_test::capture_stdout;

// A value other than B_TRUE, stored and read back as C code does it (C++
// may not hold such a value in the enum).
extern "C" void set_debug_from_c(int value);
extern "C" int get_debug_from_c(void);

namespace {

class Diagnostics : public ::testing::Test {
protected:
	// The switch is shared by the whole process, and the first test below expects to find it off
	// whatever ran before.
	void TearDown() override { ssd_set_debug(B_FALSE); }
};

// Calls ssd_dprintf_impl the way a SCSI context's trace hook is called.
void through_hook(const char *fmt, ...)
{
	// The printer takes a va_list, so starting and ending it stays here; ap is not used again once
	// the call has consumed it.
	va_list ap;
	va_start(ap, fmt);
	ssd_dprintf_impl(fmt, ap);
	va_end(ap);
}

TEST_F(Diagnostics, SwitchStartsOffAndStoresValuesUnchanged)
{
	// Has to come before the first ssd_set_debug of this test, as it checks the initial value.
	EXPECT_EQ(ssd_get_debug(), B_FALSE);
	ssd_set_debug(B_TRUE);
	EXPECT_EQ(ssd_get_debug(), B_TRUE);
	set_debug_from_c(42);
	EXPECT_EQ(get_debug_from_c(), 42);
	// The switch holds 42 here, so any non-zero value must count as on, not just B_TRUE.
	EXPECT_EQ(capture_stdout([] { ssd_dprintf("%s: on\n", "f"); }), "f: on\n");
	ssd_set_debug(B_FALSE);
	EXPECT_EQ(ssd_get_debug(), B_FALSE);
}

TEST_F(Diagnostics, PrintersObeyTheSwitchAndAddNothing)
{
	EXPECT_EQ(capture_stdout([] {
		ssd_dprintf("%s: %d\n", "off", 1);
		through_hook("%s: %d\n", "off", 2);
	}),
	    "");

	ssd_set_debug(B_TRUE);
	// The first two calls build one line, "a: open" and " 7%", so a prefix or newline added by the
	// printer would show in the middle of it.
	EXPECT_EQ(capture_stdout([] {
		ssd_dprintf("%s: open", "a");
		ssd_dprintf(" %u%%\n", 7u);
		through_hook("%s: %s\n", "hook", "text");
	}),
	    "a: open 7%\nhook: text\n");
}

// A trace shows what a drive or caller reports; bytes a terminal would act
// on appear escaped, and printable text (UTF-8 included) is left exactly as
// formatted, through both printers and at any length.
TEST_F(Diagnostics, TracesEscapeControlBytesAndInvalidUtf8)
{
	// 1500 letters on both sides of one escape byte make 3001 bytes in and 3004 out, as that byte
	// becomes the four characters \x1b.
	const std::string long_text(1500, 'a');
	struct {
		const char *name;
		// Each offending byte turns into \x and two lower-case hex digits, one by one: C2 9B gives
		// \xc2\x9b. The invalid samples include an overlong form (C0 AF), a surrogate (ED A0 80)
		// and a value above U+10FFFF (F4 90 80 80). Some literals are split because a hex escape
		// swallows every hex digit after it, so "\x7f" followed directly by b would be read as one
		// escape.
		std::string in, out;
	} cases[] = {
		{ "printable ASCII, tab, newline", "v=ACME \tX1\n", "v=ACME \tX1\n" },
		{ "UTF-8 of every length", "\xC2\xA0\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x92\xBE",
		    "\xC2\xA0\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x92\xBE" },
		{ "escape sequence", "vendor=\x1b[31mRED\x1b[0m\n",
		    "vendor=\\x1b[31mRED\\x1b[0m\n" },
		{ "other C0, DEL",
		    "a\x01\r\x7f"
		    "b",
		    "a\\x01\\x0d\\x7f"
		    "b" },
		{ "C1 controls (CSI as UTF-8 and alone)",
		    "\xC2\x9B"
		    "2J \x9b"
		    "2J",
		    "\\xc2\\x9b"
		    "2J \\x9b"
		    "2J" },
		{ "invalid UTF-8", "\xFF \xC0\xAF \xE2\x82 \xED\xA0\x80 \xF4\x90\x80\x80",
		    "\\xff \\xc0\\xaf \\xe2\\x82 \\xed\\xa0\\x80 \\xf4\\x90\\x80\\x80" },
		{ "truncated at the end", "ok \xF0\x9F\x92", "ok \\xf0\\x9f\\x92" },
		{ "longer than a line buffer", long_text + "\x1b" + long_text,
		    long_text + "\\x1b" + long_text },
	};
	ssd_set_debug(B_TRUE);
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		// The sample goes in as a %s argument, so the escaping must work on the formatted result,
		// not on the format. c_str() would cut a sample at a NUL, which is why NUL has its own
		// check after the loop.
		EXPECT_EQ(capture_stdout([&] { ssd_dprintf("%s", c.in.c_str()); }), c.out);
		EXPECT_EQ(capture_stdout([&] { through_hook("%s", c.in.c_str()); }), c.out);
	}
	// A NUL can come only from %c; the rest of the line still follows.
	EXPECT_EQ(capture_stdout([] { ssd_dprintf("%c|%s\n", 0, "end"); }), "\\x00|end\n");
}

TEST_F(Diagnostics, SwitchedOffPrintersReadNoArguments)
{
	// A %s with a bogus pointer would crash if the format were looked at.
	const char *bogus = reinterpret_cast<const char *>(uintptr_t{ 1 });
	EXPECT_EQ(capture_stdout([&] {
		ssd_dprintf("%s\n", bogus);
		through_hook("%s\n", bogus);
		ssd_dump("label", bogus, 64);
	}),
	    "");
}

struct dump_case {
	const char *name;
	// Carries its own length, so a case can contain NUL bytes.
	std::string bytes;
	// A null label prints no label line at all, while an empty one prints a bare newline.
	const char *label;
	size_t offset_of_data; // dump starts this far into bytes
	const char *want;
};

std::string letters(size_t n)
{
	std::string s;
	for (size_t i = 0; i < n; i++)
		s += static_cast<char>('A' + i % 26);
	return s;
}

// Both ends are included. The counter is an int because an unsigned char could never exceed 255
// and the loop to 0xFF would not end.
std::string range(int from, int to)
{
	std::string s;
	for (int b = from; b <= to; b++)
		s += static_cast<char>(b);
	return s;
}

// A line is an offset and a space (11 characters), sixteen bytes with one separator each (48), one
// more space, then the text. Short lines are padded so that the text still starts at column 60.
// The hyphen is the separator written after the eighth byte, so eight bytes end in it and seven
// have none.
const dump_case dump_cases[] = {
	{ "twenty letters with label", letters(20), "data:", 0,
	    "data:\n"
	    "0x00000000 41 42 43 44 45 46 47 48-49 4A 4B 4C 4D 4E 4F 50  ABCDEFGHIJKLMNOP\n"
	    "0x00000010 51 52 53 54                                      QRST\n" },
	{ "ten mixed bytes",
	    std::string("AB\x00\x01\x20\x7A\x7E\x7F"
			"CD",
		10),
	    nullptr, 0,
	    "0x00000000 41 42 00 01 20 7A 7E 7F-43 44                    AB.. z~.CD\n" },
	{ "sixteen bytes, one full line", letters(16), nullptr, 0,
	    "0x00000000 41 42 43 44 45 46 47 48-49 4A 4B 4C 4D 4E 4F 50  ABCDEFGHIJKLMNOP\n" },
	{ "seventeen bytes", letters(17), nullptr, 0,
	    "0x00000000 41 42 43 44 45 46 47 48-49 4A 4B 4C 4D 4E 4F 50  ABCDEFGHIJKLMNOP\n"
	    "0x00000010 51                                               Q\n" },
	{ "eight bytes end in the hyphen", letters(8), nullptr, 0,
	    "0x00000000 41 42 43 44 45 46 47 48-                         ABCDEFGH\n" },
	{ "seven bytes have no hyphen", letters(7), nullptr, 0,
	    "0x00000000 41 42 43 44 45 46 47                             ABCDEFG\n" },
	{ "percent signs in label and data", "%s%n%d", "%s%n", 0,
	    "%s%n\n"
	    "0x00000000 25 73 25 6E 25 64                                %s%n%d\n" },
	{ "empty label", "A", "", 0,
	    "\n"
	    "0x00000000 41                                               A\n" },
	{ "label alone", "", "header:", 0, "header:\n" },
	{ "nothing at all", "", nullptr, 0, "" },
};

TEST_F(Diagnostics, DumpLinesMatchCharacterForCharacter)
{
	ssd_set_debug(B_TRUE);
	for (const auto &c : dump_cases) {
		SCOPED_TRACE(c.name);
		// The sample with percent signs also proves that neither label nor data is used as a
		// format string.
		EXPECT_EQ(
		    capture_stdout([&] { ssd_dump(c.label, c.bytes.data(), c.bytes.size()); }),
		    c.want);
	}
}

TEST_F(Diagnostics, DumpOffsetsAreLowerCaseAndBytesUpperCase)
{
	// 176 bytes make eleven lines, the last starting at offset 160, or 0xa0: the first line offset
	// with a hex letter in it. Placing the byte 0xA0 there shows both letter cases on one line.
	std::string buf(176, '\0');
	buf[160] = static_cast<char>(0xA0);
	buf[161] = static_cast<char>(0xFF);
	ssd_set_debug(B_TRUE);
	std::string out = capture_stdout([&] { ssd_dump(nullptr, buf.data(), buf.size()); });
	// Nothing follows the last line, so the substring from its offset to the end is that line
	// alone.
	std::string last = out.substr(out.rfind("0x000000a0 "));
	EXPECT_EQ(last,
	    "0x000000a0 A0 FF 00 00 00 00 00 00-00 00 00 00 00 00 00 00  ................\n");
}

TEST_F(Diagnostics, HighBytesPrintAsHexAndDots)
{
	// 128 bytes, eight full lines. Read as signed char, 0x80 would widen and print as FFFFFF80
	// instead of 80.
	std::string bytes = range(0x80, 0xFF);
	ssd_set_debug(B_TRUE);
	std::string out = capture_stdout([&] { ssd_dump(nullptr, bytes.data(), bytes.size()); });
	std::string want;
	for (int line = 0; line < 8; line++) {
		char head[16];
		snprintf(head, sizeof head, "0x%08x ", line * 16);
		want += head;
		for (int i = 0; i < 16; i++) {
			char hex[4];
			snprintf(hex, sizeof hex, "%02X", 0x80 + line * 16 + i);
			want += hex;
			want += i == 7 ? "-" : " ";
		}
		// This space follows the separator of the sixteenth byte, which makes two before the text.
		want += " ................\n";
	}
	EXPECT_EQ(out, want);
}

TEST_F(Diagnostics, NoDumpLineIsLongerThan76Characters)
{
	// Every byte value twice, 512 bytes, so all 32 data lines are full and reach the maximum of 11
	// + 48 + 1 + 16 = 76 characters.
	std::string bytes = range(0, 255) + range(0, 255);
	ssd_set_debug(B_TRUE);
	std::string out = capture_stdout([&] { ssd_dump("x", bytes.data(), bytes.size()); });
	size_t start = 0, lines = 0;
	// nl - start leaves the newline out of the length.
	for (size_t nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1, lines++)
		EXPECT_LE(nl - start, 76u);
	// One label line plus 512 / 16 data lines.
	EXPECT_EQ(lines, 1u + 32u);
}

struct message_case {
	int code;
	const char *ssd, *lsi;
};

constexpr const char *unknown = "unknown error";

// Each known range is probed at its edges: 999 and 1000, 1006 and 1007, 3999 and 4000, 4004 and
// 4005. ssd_errmsg knows both ranges, lsi_errmsg only the upper one.
constexpr message_case message_cases[] = {
	{ 0, unknown, unknown },
	{ -1, unknown, unknown },
	{ INT_MIN, unknown, unknown },
	{ INT_MAX, unknown, unknown },
	{ 999, unknown, unknown },
	{ 1000, "memory allocation failure", unknown },
	{ 1001, "device is not supported", unknown },
	{ 1002, "error opening SSD plugin library", unknown },
	{ 1003, "error calling ssd_initialize routine within plugin", unknown },
	{ 1004, "error calling ssd_finalize routine within plugin", unknown },
	{ 1005, "could not find plugin method to service SSD request", unknown },
	{ 1006, "plugin method encountered unexpected result", unknown },
	{ 1007, unknown, unknown },
	{ 1008, unknown, unknown },
	{ 1009, unknown, unknown },
	{ 1010, unknown, unknown },
	{ 3999, unknown, unknown },
	{ 4000, "memory allocation failure", "memory allocation failure" },
	{ 4001, "initialization of libscsi failed", "initialization of libscsi failed" },
	{ 4002, "failed opening libscsi target", "failed opening libscsi target" },
	{ 4003, "error issuing libscsi command", "error issuing libscsi command" },
	{ 4004, "data returned from device differed from expectations",
	    "data returned from device differed from expectations" },
	{ 4005, unknown, unknown },
};

TEST(Messages, EveryCodeAndRangeBoundary)
{
	for (const auto &c : message_cases) {
		SCOPED_TRACE(c.code);
		ASSERT_NE(ssd_errmsg(c.code), nullptr);
		ASSERT_NE(lsi_errmsg(c.code), nullptr);
		EXPECT_STREQ(ssd_errmsg(c.code), c.ssd);
		EXPECT_STREQ(lsi_errmsg(c.code), c.lsi);
	}
}

TEST(Messages, FromFourThousandUpTheLayerDecides)
{
	for (int code : { 4000, 4002, 4004, 4005, 5000, INT_MAX })
		EXPECT_EQ(ssd_errmsg(code), lsi_errmsg(code)) << code;
}

} // namespace
