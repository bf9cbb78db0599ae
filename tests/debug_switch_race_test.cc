// SPDX-License-Identifier: MIT
// The debug switch set on one thread while another traces, built with
// ThreadSanitizer over the library's own source: any race on the switch is
// reported, and the report fails the test (exit status 66).
#include <atomic>
#include <cstdio>
#include <thread>

#include "libssd.h"

int main()
{
	// Traces go nowhere; only the reads of the switch matter.
	if (std::freopen("/dev/null", "w", stdout) == nullptr)
		return 2;
	std::atomic<bool> done{false};
	std::thread setter([&done] {
		for (int i = 0; i < 20000; i++)
			ssd_set_debug(i % 2 != 0 ? B_TRUE : B_FALSE);
		done.store(true);
	});
	unsigned long seen_on = 0;
	const unsigned char bytes[4] = { 1, 2, 3, 4 };
	while (!done.load()) {
		ssd_dprintf("%s\n", "trace");
		ssd_dump("label", bytes, sizeof bytes);
		if (ssd_get_debug() != B_FALSE)
			seen_on++;
	}
	setter.join();
	std::fprintf(stderr, "debug switch read on while set: %lu times\n", seen_on);
	return 0;
}
