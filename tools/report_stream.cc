// SPDX-License-Identifier: MIT
// The buffer every rendering writes through.
#include "report.h"

#include <algorithm>
#include <cstring>

namespace ssd_health {

// After a failed write ok_ stays false and later text is dropped. used_ is reset even then, or
// put() would never find room and would loop forever.
void text_stream::drain() noexcept
{
	if (ok_ && used_ > 0)
		ok_ = write_(context_, std::string_view(buffer_, used_));
	used_ = 0;
}

void text_stream::put(std::string_view text) noexcept
{
	while (!text.empty()) {
		if (used_ == sizeof buffer_)
			drain();
		const size_t n = std::min(text.size(), sizeof buffer_ - used_);
		std::memcpy(buffer_ + used_, text.data(), n);
		used_ += n;
		text.remove_prefix(n);
	}
}

// put() drains only a full buffer, so the tail needs this call.
bool text_stream::flush() noexcept
{
	drain();
	return ok_;
}

} // namespace ssd_health
