// SPDX-License-Identifier: MIT
// The dump's line builder on its own, for offsets no test buffer can reach.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "ssd_impl.h"

namespace {

// The terminating NUL makes this 17 bytes; the tests pass at most 16, so it is not dumped.
const unsigned char sixteen[] = "ABCDEFGHIJKLMNOP";

TEST(DumpLine, OffsetsBelow4GiBHaveEightDigits)
{
	libssd::dump_line_buffer buf;
	// One byte leaves fifteen blank cells of three columns, so 47 spaces separate 41 from A: one
	// after the digits, 45 blanks and the gap before the text.
	EXPECT_STREQ(libssd::format_dump_line(buf, 0xFFFFFFF0u, sixteen, 1),
	    "0xfffffff0 41                                               A");
}

#if SIZE_MAX > UINT32_MAX
TEST(DumpLine, OffsetsFrom4GiBShowEveryDigit)
{
	libssd::dump_line_buffer buf;
	// Eight digits are a minimum, not a limit: this offset needs nine, which push the rest right
	// by one column.
	EXPECT_STREQ(libssd::format_dump_line(buf, size_t{ 1 } << 32, sixteen, 16),
	    "0x100000000 41 42 43 44 45 46 47 48-49 4A 4B 4C 4D 4E 4F 50  ABCDEFGHIJKLMNOP");
	EXPECT_STREQ(libssd::format_dump_line(buf, SIZE_MAX - 15, sixteen, 2),
	    "0xfffffffffffffff0 41 42                                            AB");
}
#endif

// The line as printf formats it, one conversion per field: the builder's
// table-driven output must match it byte for byte.
std::string reference_line(size_t offset, const unsigned char *bytes, size_t k)
{
	char head[32];
	std::snprintf(head, sizeof head, "0x%08zx ", offset);
	std::string line = head;
	for (size_t i = 0; i < 16; i++) {
		char cell[8];
		// A missing byte takes the same three columns as a present one, which keeps the text
		// aligned. The hyphen belongs to byte 7, so it appears even when k is 8 and nothing
		// follows it.
		if (i < k)
			std::snprintf(cell, sizeof cell, "%02X%c", static_cast<unsigned>(bytes[i]),
			    i == 7 ? '-' : ' ');
		else
			std::snprintf(cell, sizeof cell, "   ");
		line += cell;
	}
	line += ' ';
	for (size_t i = 0; i < k; i++)
		line += std::isprint(bytes[i]) ? static_cast<char>(bytes[i]) : '.';
	return line;
}

TEST(DumpLine, EveryByteValueAndLengthMatchesPrintf)
{
	unsigned char all[256];
	for (unsigned i = 0; i < 256; i++)
		all[i] = static_cast<unsigned char>(i);
	const size_t offsets[] = {
		0,
		0x10,
		0xabcdef0,
		0xfffffff0u,
#if SIZE_MAX > UINT32_MAX
		size_t{ 0x123456789 },
		SIZE_MAX - 15,
#endif
	};
	// The buffer is reused on purpose: the empty line of one row follows the full line of the row
	// before, so leftover text would show.
	libssd::dump_line_buffer buf;
	for (size_t offset : offsets)
		for (size_t start = 0; start < 256; start += 16)
			for (size_t k = 0; k <= 16; k++) {
				SCOPED_TRACE("offset " + std::to_string(offset) + ", bytes from " +
				    std::to_string(start) + ", k " + std::to_string(k));
				ASSERT_EQ(libssd::format_dump_line(buf, offset, all + start, k),
				    reference_line(offset, all + start, k));
			}
}

} // namespace
