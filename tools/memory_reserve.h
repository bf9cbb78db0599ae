// SPDX-License-Identifier: MIT
// ssd-health's emergency memory: when an allocation fails, a reserve set
// aside at start is released so that the run can go on to a point where it
// can stop cleanly and say so.
//
// The failing allocation succeeds from the released memory, the failure is
// remembered, and check_memory() turns it into std::bad_alloc between two
// devices, where unwinding is safe. A second failure throws at once.
#ifndef SSD_HEALTH_MEMORY_RESERVE_H
#define SSD_HEALTH_MEMORY_RESERVE_H

#include <cstddef>
#include <new>

namespace ssd_health {

// Sets aside @bytes and installs the new-handler that releases them; forgets
// an earlier failure. Return: false when the reserve cannot be allocated.
bool install_memory_reserve(size_t bytes);

// Gives the reserve back and removes the new-handler, before the process
// ends (so that no block is left reachable at exit).
void release_memory_reserve();

// Whether an allocation has failed since install_memory_reserve(). Kept in
// the header so that the renderings need no other object.
inline bool &memory_exhausted_flag()
{
	static bool exhausted = false;
	return exhausted;
}
inline bool memory_exhausted()
{
	return memory_exhausted_flag();
}

// Throws std::bad_alloc once an allocation has failed.
inline void check_memory()
{
	if (memory_exhausted_flag())
		throw std::bad_alloc();
}

} // namespace ssd_health

#endif
