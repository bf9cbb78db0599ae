// SPDX-License-Identifier: MIT
// Whether the allocation stand-in sees this process's allocations. Under
// valgrind, its allocator replaces the stand-in's functions too, so the
// stand-in counts nothing; tests that depend on it skip there.
#ifndef SSD_TEST_FAILALLOC_ACTIVE_H
#define SSD_TEST_FAILALLOC_ACTIVE_H

#include <cstdlib>

#include "failalloc.h"

namespace ssd_test {

inline bool failalloc_active()
{
	failalloc_arm(1, reinterpret_cast<const void *>(&failalloc_active));
	void *volatile p = std::malloc(16);
	failalloc_disarm();
	std::free(p);
	return failalloc_fired() != 0;
}

} // namespace ssd_test

#define SKIP_UNLESS_FAILALLOC_ACTIVE()                                                    \
	do {                                                                              \
		if (!ssd_test::failalloc_active())                                        \
			GTEST_SKIP() << "the allocation stand-in is inactive (valgrind)"; \
	} while (0)

#endif
