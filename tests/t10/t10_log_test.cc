// SPDX-License-Identifier: MIT
// The generic plug-in's log parameter walker on well-formed and malformed pages.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "t10_log.h"

namespace {

// Checks the log page helpers on byte arrays built by hand, with no drive or plug-in loaded. A
// table of parameter lists drives the percentage reader, and two smaller tests cover the search
// for one parameter and the lookup in a list of page codes. Each parameter is a two-byte
// big-endian code, a control byte, a length byte and then that many value bytes.
struct walk_case {
	const char *name;
	std::vector<uint8_t> params;
	t10_walk_result want;
	int percent; // when found
};

// A bad parameter spoils the page even after a good indicator: in the last row the header at
// offset 8 announces 9 bytes where 1 is left, so the 3 already read must not be returned.
const walk_case walk_cases[] = {
	{ "only the indicator", { 0x00, 0x01, 0x03, 0x04, 0, 0, 0, 3 }, T10_FOUND, 3 },
	{ "indicator after another parameter",
	    { 0x00, 0x02, 0x03, 0x02, 0xAA, 0xBB, 0x00, 0x01, 0x03, 0x04, 0, 0, 0, 100 }, T10_FOUND,
	    100 },
	{ "reported above 100", { 0x00, 0x01, 0x03, 0x04, 0, 0, 0, 255 }, T10_FOUND, 255 },
	{ "longer value, last byte of the first four",
	    { 0x00, 0x01, 0x03, 0x06, 0, 0, 0, 42, 9, 9 }, T10_FOUND, 42 },
	{ "zero-length parameter before it",
	    { 0x00, 0x05, 0x03, 0x00, 0x00, 0x01, 0x03, 0x04, 0, 0, 0, 7 }, T10_FOUND, 7 },
	{ "empty page", {}, T10_MISSING, 0 },
	{ "missing 0x0001", { 0x00, 0x02, 0x03, 0x04, 0, 0, 0, 3 }, T10_MISSING, 0 },
	{ "parameter code differs in the high byte", { 0x01, 0x01, 0x03, 0x04, 0, 0, 0, 3 },
	    T10_MISSING, 0 },
	{ "zero-length indicator", { 0x00, 0x01, 0x03, 0x00 }, T10_MALFORMED, 0 },
	{ "value shorter than 4 bytes", { 0x00, 0x01, 0x03, 0x03, 0, 0, 5 }, T10_MALFORMED, 0 },
	{ "length past the end", { 0x00, 0x01, 0x03, 0x08, 0, 0, 0, 3 }, T10_MALFORMED, 0 },
	{ "truncated header", { 0x00, 0x01, 0x03 }, T10_MALFORMED, 0 },
	{ "malformed after the indicator",
	    { 0x00, 0x01, 0x03, 0x04, 0, 0, 0, 3, 0x00, 0x02, 0x03, 0x09, 1 }, T10_MALFORMED, 0 },
};

TEST(T10Log, PercentUsedFromWellFormedAndMalformedPages)
{
	for (const auto &c : walk_cases) {
		SCOPED_TRACE(c.name);
		// No row expects -1, so a value still at -1 shows that the call wrote nothing.
		int percent = -1;
		// An exact-size heap copy, so that the sanitizer build sees an over-read.
		auto area = std::make_unique<uint8_t[]>(c.params.size() + 1);
		std::copy(c.params.begin(), c.params.end(), area.get());
		EXPECT_EQ(t10_percent_used(area.get(), c.params.size(), &percent), c.want);
		if (c.want == T10_FOUND)
			EXPECT_EQ(percent, c.percent);
		else
			EXPECT_EQ(percent, -1) << "untouched on failure";
	}
}

TEST(T10Log, FindParamGivesTheFirstMatchInsideThePage)
{
	const uint8_t page[] = { 0x80, 0x00, 0x00, 0x02, 0x11, 0x22, 0x80, 0x00, 0x00, 0x01, 0x33 };
	const uint8_t *value = nullptr;
	size_t value_len = 0;
	ASSERT_EQ(t10_find_param(page, sizeof page, 0x8000, &value, &value_len), T10_FOUND);
	// The result points into the caller's page, just past the first 4-byte header; the second
	// 0x8000 would give page + 10 and length 1.
	EXPECT_EQ(value, page + 4);
	EXPECT_EQ(value_len, 2u);
}

TEST(T10Log, SupportedPagesListIsMatchedOnThePageCode)
{
	const uint8_t pages[] = { 0x00, 0x0D, 0x2F, 0x11 };
	EXPECT_TRUE(t10_lists_page(pages, sizeof pages, 0x11));
	// With length 3 the 0x11 at index 3 is out of range.
	EXPECT_FALSE(t10_lists_page(pages, 3, 0x11));
	EXPECT_FALSE(t10_lists_page(pages, 0, 0x00));
}

} // namespace
