// SPDX-License-Identifier: MIT
// The debug switch set on one thread while another traces, built with
// ThreadSanitizer over the library's own source: any race on the switch is
// reported, and the report fails the test (exit status 66).
//
// The check only means something if the two threads ran at the same time,
// so the setter starts once the reader is tracing and toggles until the
// reader has seen the switch on and then off again: a read of "on" followed
// by a read of "off" lies between two of the setter's stores. Without that
// overlap the test fails.
#include <atomic>
#include <cstdio>
#include <thread>

#include "libssd.h"

int main()
{
	// Traces go nowhere; only the reads of the switch matter.
	if (std::freopen("/dev/null", "w", stdout) == nullptr)
		return 2;
	constexpr long max_toggles = 5000000;
	std::atomic<bool> reading{ false }, overlapped{ false }, done{ false };
	long toggles = 0;
	std::thread setter([&] {
		while (!reading.load())
			std::this_thread::yield();
		for (; toggles < max_toggles && !overlapped.load(); toggles++)
			ssd_set_debug(toggles % 2 != 0 ? B_TRUE : B_FALSE);
		done.store(true);
	});
	unsigned long reads = 0;
	bool seen_on = false;
	const unsigned char bytes[4] = { 1, 2, 3, 4 };
	reading.store(true);
	while (!done.load()) {
		ssd_dprintf("%s\n", "trace");
		ssd_dump("label", bytes, sizeof bytes);
		bool on = ssd_get_debug() != B_FALSE;
		reads++;
		if (on)
			seen_on = true;
		else if (seen_on)
			overlapped.store(true);
	}
	setter.join();
	if (!overlapped.load()) {
		std::fprintf(stderr, "the threads never overlapped: %ld toggles, %lu reads\n",
		    toggles, reads);
		return 1;
	}
	std::fprintf(stderr, "overlapped after %ld toggles and %lu reads\n", toggles, reads);
	return 0;
}
