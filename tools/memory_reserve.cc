// SPDX-License-Identifier: MIT
// The emergency memory reserve and its new-handler.
#include "memory_reserve.h"

#include <cstdlib>
#include <new>

namespace ssd_health {

namespace {

void *reserve = nullptr;

// operator new calls this when the heap refuses: the first time the reserve
// goes back to the heap and the allocation is retried; once it is gone, the
// allocation fails with std::bad_alloc.
void release_reserve()
{
	memory_exhausted_flag() = true;
	if (reserve == nullptr) {
		std::set_new_handler(nullptr);
		throw std::bad_alloc();
	}
	std::free(reserve);
	reserve = nullptr;
}

} // namespace

bool install_memory_reserve(size_t bytes)
{
	std::free(reserve);
	reserve = std::malloc(bytes);
	memory_exhausted_flag() = false;
	std::set_new_handler(release_reserve);
	return reserve != nullptr;
}

void release_memory_reserve()
{
	std::set_new_handler(nullptr);
	std::free(reserve);
	reserve = nullptr;
}

} // namespace ssd_health
