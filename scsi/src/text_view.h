/* SPDX-License-Identifier: MIT */
/* Non-throwing views into description text, shared by the emulated-drive parsers. */
#ifndef LIBSCSI_TEXT_VIEW_H
#define LIBSCSI_TEXT_VIEW_H

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace libscsi {

// Part of @s from @pos, at most @n bytes, clamped to @s: unlike
// std::string_view::substr it has no out-of-range case (which throws, and
// would make libscsi need the C++ runtime library).
inline std::string_view sub(std::string_view s, size_t pos, size_t n = std::string_view::npos)
{
	pos = std::min(pos, s.size());
	return std::string_view(s.data() + pos, std::min(n, s.size() - pos));
}

} // namespace libscsi

#endif
