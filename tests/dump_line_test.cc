// SPDX-License-Identifier: MIT
// The dump's line builder on its own, for offsets no test buffer can reach.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "ssd_impl.h"

namespace {

const unsigned char sixteen[] = "ABCDEFGHIJKLMNOP";

TEST(DumpLine, OffsetsBelow4GiBHaveEightDigits)
{
	libssd::dump_line_buffer buf;
	EXPECT_STREQ(libssd::format_dump_line(buf, 0xFFFFFFF0u, sixteen, 1),
	    "0xfffffff0 41                                               A");
}

#if SIZE_MAX > UINT32_MAX
TEST(DumpLine, OffsetsFrom4GiBShowEveryDigit)
{
	libssd::dump_line_buffer buf;
	EXPECT_STREQ(libssd::format_dump_line(buf, size_t{ 1 } << 32, sixteen, 16),
	    "0x100000000 41 42 43 44 45 46 47 48-49 4A 4B 4C 4D 4E 4F 50  ABCDEFGHIJKLMNOP");
	EXPECT_STREQ(libssd::format_dump_line(buf, SIZE_MAX - 15, sixteen, 2),
	    "0xfffffffffffffff0 41 42                                            AB");
}
#endif

} // namespace
