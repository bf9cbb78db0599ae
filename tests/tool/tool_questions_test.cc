// SPDX-License-Identifier: MIT
// ssd-health's endurance and use-case questions on a handle served by the
// "answers" fixture plug-in: one command, the query's clamping and copy, the
// use case's source, and a handle that stays sound for every later query.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "fixture_events.h"
#include "libssd.h"
#include "plugin_fixture.h"
#include "questions.h"

namespace {

class ToolQuestions : public ssd_test::PluginDirTest {};

// Overwrites the stack below the caller, where the frames of the calls
// just made lay.
__attribute__((noinline)) void overwrite_stack()
{
	volatile unsigned char area[64 * 1024];
	for (auto &b : area)
		b = 0;
}

TEST_F(ToolQuestions, EnduranceIsAskedOnceAndLaterQueriesGetTheSameAnswer)
{
	install("t10.so", "answers");
	const struct {
		const char *name;
		fixture_answer answer;
		int code;	  // of both queries
		unsigned percent; // when code is 0
	} rows[] = {
		{ "57", { 0, FIXTURE_INT32, SSD_ENDURANCE, 57, nullptr }, 0, 57 },
		{ "clamped high", { 0, FIXTURE_INT32, SSD_ENDURANCE, 150, nullptr }, 0, 100 },
		{ "clamped low", { 0, FIXTURE_INT32, SSD_ENDURANCE, -5, nullptr }, 0, 0 },
		{ "no list", { 0, FIXTURE_NO_LIST, nullptr, 0, nullptr }, EINVAL, 0 },
		{ "wrong type", { 0, FIXTURE_UINT32, SSD_ENDURANCE, 50, nullptr }, ENOENT, 0 },
		// the query reads a list with the answer's flags and all its pairs
		// of the name
		{ "lookups refused", { 0, FIXTURE_INT32_NOT_UNIQUE, SSD_ENDURANCE, 57, nullptr },
		    ENOTSUP, 0 },
		{ "after a uint32", { 0, FIXTURE_INT32_AFTER_UINT32, SSD_ENDURANCE, 57, nullptr },
		    0, 57 },
	};
	for (const auto &r : rows) {
		SCOPED_TRACE(r.name);
		int err = -1;
		void *hdl = ssd_open(nullptr, nullptr, "/dev/sdq", &err);
		ASSERT_NE(hdl, nullptr);
		fixture_reset();
		*fixture_endurance_answer() = r.answer;

		std::optional<std::string> source;
		const auto got = ssd_health::ask_endurance(hdl, source);
		if (r.code == 0) {
			ASSERT_TRUE(std::holds_alternative<unsigned>(got));
			EXPECT_EQ(std::get<unsigned>(got), r.percent);
		} else {
			ASSERT_TRUE(std::holds_alternative<ssd_health::failure>(got));
			EXPECT_EQ(std::get<ssd_health::failure>(got).code, r.code);
		}
		EXPECT_FALSE(source) << "the fixture names no source";

		// Whatever the question left on the handle still answers once
		// the question's own frame is gone.
		overwrite_stack();
		uint_t again = 4242;
		EXPECT_EQ(ssd_get_endurance(hdl, &again), r.code);
		EXPECT_EQ(again, r.code == 0 ? r.percent : 4242u);
		EXPECT_EQ(events().size(), 1u) << "the plug-in's method is called once";
		ssd_close(hdl); // the fixture's finalise releases the methods
	}
}

// The use case is asked the same way; an answer that does not say where it
// came from is a vendor plug-in's.
TEST_F(ToolQuestions, UseCaseIsAskedOnceAndNamesItsSource)
{
	install("t10.so", "answers");
	const struct {
		const char *name;
		fixture_answer answer;
		int code;	      // of both queries
		const char *use_case; // when code is 0
	} rows[] = {
		{ "label", { 0, FIXTURE_STRING, SSD_USE_CASE, 0, "mixed-use" }, 0, "mixed-use" },
		{ "method fails", { 7, FIXTURE_NO_LIST, nullptr, 0, nullptr }, 7, nullptr },
		{ "no list", { 0, FIXTURE_NO_LIST, nullptr, 0, nullptr }, SSDRC_NO_MEMORY,
		    nullptr },
		{ "wrong type", { 0, FIXTURE_INT32, SSD_USE_CASE, 5, nullptr }, SSDRC_NO_MEMORY,
		    nullptr },
	};
	for (const auto &r : rows) {
		SCOPED_TRACE(r.name);
		int err = -1;
		void *hdl = ssd_open(nullptr, nullptr, "/dev/sdq", &err);
		ASSERT_NE(hdl, nullptr);
		fixture_reset();
		*fixture_use_case_answer() = r.answer;

		std::optional<std::string> source;
		const auto got = ssd_health::ask_use_case(hdl, source);
		EXPECT_EQ(events().size(), 1u) << "the plug-in's method is called once";
		if (r.code == 0) {
			ASSERT_TRUE(std::holds_alternative<std::string>(got));
			EXPECT_EQ(std::get<std::string>(got), r.use_case);
			EXPECT_EQ(source, "vendor plug-in");
		} else {
			ASSERT_TRUE(std::holds_alternative<ssd_health::failure>(got));
			EXPECT_EQ(std::get<ssd_health::failure>(got).code, r.code);
			EXPECT_FALSE(source);
		}
		overwrite_stack();
		char *again = nullptr;
		EXPECT_EQ(ssd_get_ssd_use_case(hdl, &again), r.code);
		if (r.code == 0) {
			EXPECT_STREQ(again, r.use_case);
		}
		free(again);
		// whatever the method answered is handed on again with no command; a
		// failed method is asked anew
		EXPECT_EQ(events().size(), r.answer.result != 0 ? 2u : 1u);
		ssd_close(hdl);
	}
}

} // namespace
