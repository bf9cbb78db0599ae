// SPDX-License-Identifier: MIT
// ssd-health's endurance question on a handle served by the "answers"
// fixture plug-in: one command, the query's clamping, and a handle that
// stays sound for every later query.
#include <cerrno>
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
		int code;		// of both queries
		unsigned percent;	// when code is 0
	} rows[] = {
		{ "57", { 0, FIXTURE_INT32, SSD_ENDURANCE, 57, nullptr }, 0, 57 },
		{ "clamped high", { 0, FIXTURE_INT32, SSD_ENDURANCE, 150, nullptr }, 0, 100 },
		{ "clamped low", { 0, FIXTURE_INT32, SSD_ENDURANCE, -5, nullptr }, 0, 0 },
		{ "no list", { 0, FIXTURE_NO_LIST, nullptr, 0, nullptr }, EINVAL, 0 },
		{ "wrong type", { 0, FIXTURE_UINT32, SSD_ENDURANCE, 50, nullptr }, ENOENT, 0 },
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
		ssd_close(hdl);	// the fixture's finalise releases the methods
	}
}

} // namespace
