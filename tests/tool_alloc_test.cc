// SPDX-License-Identifier: MIT
// ssd-health's renderings when memory runs out, with the tool's memory
// reserve: every allocation, failed in turn, either ends the rendering with
// std::bad_alloc or lets it complete with the failure remembered (both of
// which the tool turns into a message and exit status 1); nothing
// terminates the process, although the JSON library allocates in its
// destructors.
#include "memory_reserve.h"
#include "report.h"

#include <cstdlib>
#include <new>
#include <string>

#include <gtest/gtest.h>

namespace {
// Allocations left before the failing one; negative: none fails.
long allocations_left = -1;
bool failed = false;
} // namespace

// As the standard's operator new: on failure the new-handler is called and
// the allocation retried, or std::bad_alloc thrown when there is none.
void *operator new(size_t n)
{
	for (;;) {
		void *p = nullptr;
		if (allocations_left >= 0 && allocations_left-- == 0)
			failed = true;
		else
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
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using ssd_health::failure;
using ssd_health::run_report;
using ssd_health::status;

run_report sample()
{
	return {"1.0.0", 1700000000, {
		{"/dev/sg0", "ACME    ", "FAST SSD 1      ", 3u, std::string("mixed-use"), "1.0 ", "S1"},
		{"/dev/sg1", "NONAME\xff ", "HDD", failure{1001, "device is not supported"},
		 failure{1001, "device is not supported"}},
		{"/dev/sg9", std::nullopt, std::nullopt, failure{status::open_failed, "cannot open"},
		 failure{status::open_failed, "cannot open"}},
	}};
}

// Returns how many of the failures ended the rendering with std::bad_alloc.
template <class Render>
unsigned expect_bad_alloc_at_every_allocation(Render render)
{
	const run_report run = sample();
	const std::string whole = render(run);
	unsigned steps = 0, threw_count = 0;
	for (long nth = 0;; nth++) {
		SCOPED_TRACE(nth);
		if (!ssd_health::install_memory_reserve(1 << 20)) {
			ADD_FAILURE() << "no reserve";
			break;
		}
		failed = false;
		allocations_left = nth;
		std::string text;
		bool threw = false;
		try {
			text = render(run);
		} catch (const std::bad_alloc &) {
			threw = true;
		}
		allocations_left = -1;
		EXPECT_EQ(ssd_health::memory_exhausted(), failed);
		if (!failed) {
			EXPECT_FALSE(threw);
			EXPECT_EQ(text, whole) << "an unfailed run gives the whole document";
			break;
		}
		if (!threw) {
			EXPECT_EQ(text, whole) << "a rendering that went on from the reserve is whole";
		}
		threw_count += threw;
		steps++;
	}
	EXPECT_GT(steps, 10u) << "the rendering allocates";
	return threw_count;
}

TEST(ToolAlloc, JsonRenderingFailsOnlyWithBadAlloc)
{
	// Failures before the last device end the rendering there.
	EXPECT_GT(expect_bad_alloc_at_every_allocation(ssd_health::render_json), 0u);
}

TEST(ToolAlloc, PrometheusAndTableRenderingsFailOnlyWithBadAlloc)
{
	expect_bad_alloc_at_every_allocation(ssd_health::render_prometheus);
	expect_bad_alloc_at_every_allocation([](const run_report &r) { return ssd_health::render_table(r); });
}

} // namespace
