// SPDX-License-Identifier: MIT
// The text rules of ssd-health's renderings: UTF-8 decoding and checking,
// and printable text for a terminal. What drives and paths report is any
// bytes; the table, the listing, JSON and Prometheus text all take them
// through here.
#ifndef SSD_HEALTH_TEXT_H
#define SSD_HEALTH_TEXT_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ssd_health {

// One step of UTF-8 decoding from s[i]: the code point, or none for an
// invalid maximal subpart; @i moves past what was consumed (at least one
// byte). Overlong forms, surrogates and values above U+10FFFF are invalid.
// Never allocates.
std::optional<char32_t> decode_utf8(std::string_view s, size_t &i) noexcept;

// Bytes that are not UTF-8 (invalid sequences, overlong forms, surrogates)
// replaced by U+FFFD, one per maximal invalid subpart, as the JSON library
// does.
std::string valid_utf8(std::string_view s);

// Text fit for a terminal: every byte that is not printable UTF-8 (C0 and
// C1 controls, DEL, invalid sequences) becomes "?". Also gives the text's
// display width in columns (wide characters count two, combining marks
// none).
struct display_text {
	std::string text;
	size_t width;
};
display_text printable(std::string_view s);

// @s without its leading and trailing spaces (empty when all are spaces).
std::string_view trim_spaces(std::string_view s);

} // namespace ssd_health

#endif
