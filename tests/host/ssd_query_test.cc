// SPDX-License-Identifier: MIT
// The health queries, answered by the "answers" fixture plug-in, and the
// use-case labels.
#include "libssd.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture.h"
#include "fixture_events.h"
#include "plugin_fixture.h"

using ssd_test::capture_stdout;
using ssd_test::PluginDirTest;
using strings = std::vector<std::string>;

namespace {

// Lies far above the clamp's upper limit of 100, so finding it afterwards proves that the query
// stored nothing.
constexpr uint_t untouched = 4242;
// Tests compare this array's address, not its text. It is not heap memory, so a result still
// pointing here must not reach free().
char untouched_text[] = "untouched";

using Query = ssd_test::QueryTest;

struct clamp_case {
	int64_t answer;
	uint_t expected;
};

// The clamp has to look at the signed value before it becomes a uint_t: taken as unsigned, -1
// would be 4294967295 and come out as 100 instead of 0.
TEST_F(Query, EnduranceIsClampedToZeroToHundredAsSigned)
{
	const clamp_case cases[] = {
		{ -1, 0 },
		{ 0, 0 },
		{ 57, 57 },
		{ 100, 100 },
		{ 101, 100 },
		{ INT32_MAX, 100 },
		{ INT32_MIN, 0 },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.answer);
		// Changes the number alone and keeps the rest of the fixture's answer.
		fixture_endurance_answer()->number = c.answer;
		uint_t endurance = untouched;
		EXPECT_EQ(ssd_get_endurance(hdl, &endurance), 0);
		EXPECT_EQ(endurance, c.expected);
	}
	// Seven queries must leave seven events, so no result is cached from one query to the next.
	EXPECT_EQ(events().size(), std::size(cases)) << "one dispatch per query";
	EXPECT_EQ(events()[0], "method endurance-func priv=answers");
}

// The answer holds, in order, the method's return code, the kind of value, its key, a number and a
// text; expected is what the query must return for it.
struct failing_answer {
	const char *name;
	fixture_answer answer;
	int expected;
};

// A value of another type or under another key gives ENOENT, and a missing list gives EINVAL. A
// non-zero code from the method wins even when a usable 50 comes with it.
TEST_F(Query, EnduranceFailuresPassTheirCodeAndLeaveTheOutAlone)
{
	const failing_answer cases[] = {
		{ "uint32", { 0, FIXTURE_UINT32, SSD_ENDURANCE, 50, nullptr }, ENOENT },
		{ "int64", { 0, FIXTURE_INT64, SSD_ENDURANCE, 50, nullptr }, ENOENT },
		{ "string", { 0, FIXTURE_STRING, SSD_ENDURANCE, 0, "50" }, ENOENT },
		{ "other key", { 0, FIXTURE_INT32, "endurance ", 50, nullptr }, ENOENT },
		{ "no list", { 0, FIXTURE_NO_LIST, nullptr, 0, nullptr }, EINVAL },
		{ "own code 7", { 7, FIXTURE_INT32, SSD_ENDURANCE, 50, nullptr }, 7 },
		{ "own code -1", { -1, FIXTURE_INT32, SSD_ENDURANCE, 50, nullptr }, -1 },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		*fixture_endurance_answer() = c.answer;
		uint_t endurance = untouched;
		EXPECT_EQ(ssd_get_endurance(hdl, &endurance), c.expected);
		EXPECT_EQ(endurance, untouched);
	}
	// Lists left by the methods are released: valgrind and ASan would
	// report them otherwise.
}

TEST_F(Query, UseCaseIsANewCopyOfTheAnswer)
{
	// An empty string counts as a valid answer, and trailing spaces must survive the copy.
	for (const char *text : { "mixed-use", "", "Write Intensive  " }) {
		SCOPED_TRACE(text);
		fixture_use_case_answer()->text = text;
		// Starts out non-null, so a query that stored nothing and one that stored null can be told
		// apart.
		char *use_case = untouched_text;
		EXPECT_EQ(ssd_get_ssd_use_case(hdl, &use_case), 0);
		ASSERT_NE(use_case, untouched_text);
		ASSERT_NE(use_case, nullptr);
		EXPECT_STREQ(use_case, text);
		free(use_case); // outlives the released list
	}
}

// Where the endurance query reports ENOENT or EINVAL, this one returns SSDRC_NO_MEMORY for a wrong
// key, a wrong type and a missing list alike. Codes of the method's own still pass through, even
// one that the registry uses itself.
TEST_F(Query, UseCaseWithoutAStringAnswerIsNoMemory)
{
	const failing_answer cases[] = {
		{ "other key", { 0, FIXTURE_STRING, "use-case", 0, "mixed-use" }, SSDRC_NO_MEMORY },
		{ "int32", { 0, FIXTURE_INT32, SSD_USE_CASE, 1, nullptr }, SSDRC_NO_MEMORY },
		{ "no list", { 0, FIXTURE_NO_LIST, nullptr, 0, nullptr }, SSDRC_NO_MEMORY },
		{ "own code 7", { 7, FIXTURE_STRING, SSD_USE_CASE, 0, "x" }, 7 },
		{ "own code of the library's range",
		    { SSDRC_PLUGIN_METH_NOT_FOUND, FIXTURE_STRING, SSD_USE_CASE, 0, "x" },
		    SSDRC_PLUGIN_METH_NOT_FOUND },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		*fixture_use_case_answer() = c.answer;
		char *use_case = untouched_text;
		EXPECT_EQ(ssd_get_ssd_use_case(hdl, &use_case), c.expected);
		// A pointer comparison: after a failure the caller has received nothing to free.
		EXPECT_EQ(use_case, untouched_text);
	}
}

TEST_F(Query, QueriesPrintNothingOfTheirOwn)
{
	ssd_set_debug(B_TRUE);
	// Makes the endurance query fail, so the silence is checked on an error path too.
	fixture_endurance_answer()->kind = FIXTURE_UINT32;
	EXPECT_EQ(capture_stdout([&] {
		uint_t e;
		// Null to begin with, so the free below is valid even if the query stores nothing.
		char *u = nullptr;
		(void)ssd_get_endurance(hdl, &e);
		(void)ssd_get_ssd_use_case(hdl, &u);
		free(u);
	}),
	    "");
}

TEST_F(Query, NullArgumentsAreRefusedWithoutDispatching)
{
	uint_t endurance = untouched;
	char *use_case = untouched_text;
	ssd_set_debug(B_TRUE);
	// The expected output is empty although tracing is on. ssd_method_execute would trace a null
	// handle, so the queries must refuse it before they get there.
	EXPECT_EQ(capture_stdout([&] {
		EXPECT_EQ(ssd_get_endurance(nullptr, &endurance), SSDRC_PLUGIN_METH_NOT_FOUND);
		EXPECT_EQ(ssd_get_ssd_use_case(nullptr, &use_case), SSDRC_PLUGIN_METH_NOT_FOUND);
		EXPECT_EQ(ssd_get_endurance(hdl, nullptr), SSDRC_PLUGIN_METH_UNEXPECTED);
		EXPECT_EQ(ssd_get_ssd_use_case(hdl, nullptr), SSDRC_PLUGIN_METH_UNEXPECTED);
	}),
	    "");
	EXPECT_EQ(endurance, untouched);
	EXPECT_EQ(use_case, untouched_text);
	// A null out-pointer must also be caught before the dispatch, not after the method has run.
	EXPECT_TRUE(events().empty()) << "no method ran";
}

// Queries on a registry filled by the test itself.
int answer_80(void *, nvlist_t *, nvlist_t **outp)
{
	// The || skips the add when no list was allocated, and turns any error number into 1; success
	// gives 0. The list is left for the query to release.
	return nvlist_alloc(outp, NV_UNIQUE_NAME, 0) || nvlist_add_int32(*outp, SSD_ENDURANCE, 80);
}
int answer_20(void *, nvlist_t *, nvlist_t **outp)
{
	return nvlist_alloc(outp, NV_UNIQUE_NAME, 0) || nvlist_add_int32(*outp, SSD_ENDURANCE, 20);
}

TEST(QueryRegistry, NewerEnduranceMethodAnswers)
{
	ssd_t hdl{};
	ASSERT_EQ(ssd_method_register(&hdl, SSD_ENDURANCE_FUNC, nullptr, SSD_ENDURANCE,
		      DATA_TYPE_INT32, answer_20),
	    0);
	// Same name, registered second, so 80 must win; reaching the older method would give 20.
	ASSERT_EQ(ssd_method_register(&hdl, SSD_ENDURANCE_FUNC, nullptr, SSD_ENDURANCE,
		      DATA_TYPE_INT32, answer_80),
	    0);
	uint_t endurance = untouched;
	EXPECT_EQ(ssd_get_endurance(&hdl, &endurance), 0);
	EXPECT_EQ(endurance, 80u);
	// There is no fixture here to release a local handle's entries.
	ssd_method_free_all(&hdl);
}

TEST(QueryRegistry, NoMethodIsNotFoundWithTheRegistryTrace)
{
	// A value-initialised handle is an empty registry. The two traces below name
	// ssd_method_execute, which shows that the queries look up their methods through it.
	ssd_t hdl{};
	uint_t endurance = untouched;
	char *use_case = untouched_text;
	int r1 = 0, r2 = 0;
	ssd_set_debug(B_TRUE);
	EXPECT_EQ(capture_stdout([&] {
		r1 = ssd_get_endurance(&hdl, &endurance);
		r2 = ssd_get_ssd_use_case(&hdl, &use_case);
	}),
	    "ssd_method_execute: Could not find function endurance-func\n"
	    "ssd_method_execute: Could not find function ssd-use-case-func\n");
	ssd_set_debug(B_FALSE);
	EXPECT_EQ(r1, SSDRC_PLUGIN_METH_NOT_FOUND);
	EXPECT_EQ(r2, SSDRC_PLUGIN_METH_NOT_FOUND);
	EXPECT_EQ(endurance, untouched);
	EXPECT_EQ(use_case, untouched_text);
}

TEST(UseCaseLabel, ThresholdsAreSignedAndEachCallCopies)
{
	// The cases sit on both sides of each threshold: 25 and up is write-intensive, 6 to 24
	// mixed-use, 5 and below read-intensive. The negative ratings would land in the top class if
	// compared as unsigned.
	const struct {
		int rating;
		const char *label;
	} cases[] = {
		{ 25, "write-intensive" },
		{ 24, "mixed-use" },
		{ 6, "mixed-use" },
		{ 5, "read-intensive" },
		{ 0, "read-intensive" },
		{ -1, "read-intensive" },
		{ INT_MAX, "write-intensive" },
		{ INT_MIN, "read-intensive" },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.rating);
		char *a = ssd_calculate_use_case(c.rating);
		char *b = ssd_calculate_use_case(c.rating);
		ASSERT_NE(a, nullptr);
		ASSERT_NE(b, nullptr);
		EXPECT_STREQ(a, c.label);
		// Two calls with one rating must return separate buffers, since each is freed by itself.
		EXPECT_NE(a, b);
		free(a);
		free(b);
	}
}

} // namespace
