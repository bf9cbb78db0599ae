// SPDX-License-Identifier: MIT
// ssd-health's renderings when memory runs out, with the tool's memory
// reserve: every allocation, failed in turn (that one alone, or every one
// from it on), either ends the rendering with std::bad_alloc or lets it
// complete with the failure remembered (both of which the tool turns into a
// message and exit status 1); nothing terminates the process. The streamed
// JSON rendering allocates nothing at all.
#include "memory_reserve.h"
#include "report_strings.h"

#include <cstdlib>
#include <new>
#include <string>

#include <gtest/gtest.h>

namespace {
// Allocations left before the failing one; negative: none fails.
long allocations_left = -1;
// Whether every allocation after the failing one fails too.
bool fail_from = false;
bool failed = false;
unsigned long allocations = 0;
} // namespace

// As the standard's operator new: on failure the new-handler is called and
// the allocation retried, or std::bad_alloc thrown when there is none.
void *operator new(size_t n)
{
	for (;;) {
		void *p = nullptr;
		allocations++;
		if (allocations_left >= 0 && allocations_left-- == 0) {
			failed = true;
			if (fail_from)
				allocations_left = 0;
		} else
			p = std::malloc(n != 0 ? n : 1);
		if (p != nullptr)
			return p;
		std::new_handler handler = std::get_new_handler();
		if (handler == nullptr)
			throw std::bad_alloc();
		handler();
	}
}
// The replaced operator new takes its memory from malloc.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void *p) noexcept
{
	std::free(p);
}
void operator delete(void *p, size_t) noexcept
{
	std::free(p);
}
#pragma GCC diagnostic pop

namespace {

using ssd_health::failure;
using ssd_health::run_report;
using ssd_health::status;

run_report sample()
{
	return { "1.0.0", 1700000000,
		{
		    { "/dev/sg0", "ACME    ", "FAST SSD 1      ", 3u, std::string("mixed-use"),
			"1.0 ", "S1" },
		    { "/dev/sg1", "NONAME\xff ", "HDD", failure{ 1001, "device is not supported" },
			failure{ 1001, "device is not supported" } },
		    { "/dev/sg9", std::nullopt, std::nullopt,
			failure{ status::open_failed, "cannot open" },
			failure{ status::open_failed, "cannot open" } },
		} };
}

struct sweep {
	unsigned steps = 0; // allocations failed in turn
	unsigned threw = 0; // of them, the ones that ended the rendering with std::bad_alloc
};

// Fails each allocation of @render in turn (with @from, every one after it
// too) until a run fails none.
template <class Render>
sweep expect_bad_alloc_at_every_allocation(Render render, bool from)
{
	const run_report run = sample();
	const std::string whole = render(run);
	sweep done;
	for (long nth = 0;; nth++) {
		SCOPED_TRACE(nth);
		if (!ssd_health::install_memory_reserve(1 << 20)) {
			ADD_FAILURE() << "no reserve";
			break;
		}
		failed = false;
		fail_from = from;
		allocations_left = nth;
		std::string text;
		bool threw = false;
		try {
			text = render(run);
		} catch (const std::bad_alloc &) {
			threw = true;
		}
		allocations_left = -1;
		fail_from = false;
		EXPECT_EQ(ssd_health::memory_exhausted(), failed);
		if (!failed) {
			EXPECT_FALSE(threw);
			EXPECT_EQ(text, whole) << "an unfailed run gives the whole document";
			break;
		}
		if (!threw) {
			EXPECT_FALSE(from) << "with every allocation failing, nothing completes";
			EXPECT_EQ(text, whole)
			    << "a rendering that went on from the reserve is whole";
		}
		done.threw += threw;
		done.steps++;
	}
	ssd_health::release_memory_reserve();
	return done;
}

const auto table = [](const run_report &r) { return ssd_health::render_table(r); };

TEST(ToolAlloc, RenderingsFailOnlyWithBadAlloc)
{
	for (bool from : { false, true }) {
		SCOPED_TRACE(
		    from ? "every allocation from the nth on fails" : "the nth allocation fails");
		EXPECT_GT(
		    expect_bad_alloc_at_every_allocation(ssd_health::render_prometheus, from).steps,
		    10u);
		EXPECT_GT(expect_bad_alloc_at_every_allocation(table, from).steps, 10u);
		// The whole document as a string: only the string itself allocates.
		const sweep json = expect_bad_alloc_at_every_allocation(ssd_health::render_json,
		    from);
		EXPECT_GE(json.steps, 1u);
		EXPECT_EQ(json.threw, from ? json.steps : 0u);
	}
}

bool discard(void *written, std::string_view text)
{
	*static_cast<size_t *>(written) += text.size();
	return true;
}

// The tool streams JSON device by device into its output: once a device's
// answers exist, writing them needs no memory, so no failure can cut a
// device's object short.
TEST(ToolAlloc, StreamedJsonAllocatesNothing)
{
	const run_report run = sample();
	size_t written = 0;
	const unsigned long before = allocations;
	{
		ssd_health::text_stream out(discard, &written);
		ssd_health::json_renderer json(out, run.version, run.timestamp_seconds);
		for (int round = 0; round < 100; round++)
			for (const auto &r : run.devices)
				json.device(r);
		json.finish();
		EXPECT_TRUE(out.flush());
	}
	EXPECT_EQ(allocations, before);
	EXPECT_GT(written, 100 * ssd_health::render_json(run).size() / 2);
}

} // namespace
