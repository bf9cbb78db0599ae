// SPDX-License-Identifier: MIT
// ssd-health's emergency memory: when an allocation fails, a reserve set
// aside at start is released so that the run can unwind and say so.
//
// The JSON library allocates while destroying arrays and objects; were the
// heap exhausted then, the destructor's std::bad_alloc would end the process
// without a word. With the reserve, the failing allocation succeeds from the
// released memory, the failure is remembered, and check_memory() turns it
// into std::bad_alloc at a point where unwinding is safe.
#ifndef SSD_HEALTH_MEMORY_RESERVE_H
#define SSD_HEALTH_MEMORY_RESERVE_H

#include <cstddef>
#include <new>

namespace ssd_health {

// Sets aside @bytes and installs the new-handler that releases them; forgets
// an earlier failure. Return: false when the reserve cannot be allocated.
bool install_memory_reserve(size_t bytes);

// Whether an allocation has failed since install_memory_reserve(). Kept in
// the header so that the renderings need no other object.
inline bool &memory_exhausted_flag()
{
	static bool exhausted = false;
	return exhausted;
}
inline bool memory_exhausted() { return memory_exhausted_flag(); }

// Throws std::bad_alloc once an allocation has failed.
inline void check_memory()
{
	if (memory_exhausted_flag())
		throw std::bad_alloc();
}

} // namespace ssd_health

#endif
