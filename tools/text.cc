// SPDX-License-Identifier: MIT
// UTF-8 decoding, checking and printable text for ssd-health's renderings.
#include "text.h"

#include <algorithm>
#include <cwchar>
#include <locale.h>

namespace ssd_health {

std::optional<char32_t> decode_utf8(std::string_view s, size_t &i) noexcept
{
	const auto byte = [&s](size_t at) { return static_cast<unsigned char>(s[at]); };
	const unsigned lead = byte(i++);
	if (lead < 0x80)
		return lead;
	size_t more;
	unsigned lo = 0x80, hi = 0xbf; // the range of the second byte
	char32_t cp;
	if (lead >= 0xc2 && lead <= 0xdf) {
		more = 1, cp = lead & 0x1f;
	} else if (lead >= 0xe0 && lead <= 0xef) {
		more = 2, cp = lead & 0x0f;
		if (lead == 0xe0)
			lo = 0xa0;
		else if (lead == 0xed)
			hi = 0x9f;
	} else if (lead >= 0xf0 && lead <= 0xf4) {
		more = 3, cp = lead & 0x07;
		if (lead == 0xf0)
			lo = 0x90;
		else if (lead == 0xf4)
			hi = 0x8f;
	} else {
		return std::nullopt;
	}
	for (size_t k = 0; k < more; k++, lo = 0x80, hi = 0xbf) {
		if (i >= s.size() || byte(i) < lo || byte(i) > hi)
			return std::nullopt; // the byte that broke the sequence is read again
		cp = (cp << 6) | (byte(i++) & 0x3f);
	}
	return cp;
}

namespace {

void append_utf8(std::string &out, char32_t cp)
{
	if (cp < 0x80) {
		out += static_cast<char>(cp);
	} else if (cp < 0x800) {
		out += static_cast<char>(0xc0 | (cp >> 6));
		out += static_cast<char>(0x80 | (cp & 0x3f));
	} else if (cp < 0x10000) {
		out += static_cast<char>(0xe0 | (cp >> 12));
		out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
		out += static_cast<char>(0x80 | (cp & 0x3f));
	} else {
		out += static_cast<char>(0xf0 | (cp >> 18));
		out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
		out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
		out += static_cast<char>(0x80 | (cp & 0x3f));
	}
}

// Display widths come from the C library's tables for UTF-8, in a locale of
// this thread only: the process's own LC_CTYPE stays "C", since libssd folds
// plug-in file names under it.
class utf8_widths {
public:
	utf8_widths() : loc_(newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0))) {}
	~utf8_widths()
	{
		if (loc_ != static_cast<locale_t>(0))
			freelocale(loc_);
	}
	utf8_widths(const utf8_widths &) = delete;
	utf8_widths &operator=(const utf8_widths &) = delete;

	// Columns of @cp, or -1 when it is not printable.
	int width(char32_t cp) const
	{
		if (cp < 0x20 || (cp >= 0x7f && cp < 0xa0))
			return -1;
		if (cp < 0x7f)
			return 1; // printable ASCII, most of every report: no locale switch
		if (loc_ == static_cast<locale_t>(0))
			return 1; // no UTF-8 tables: one column each
		const locale_t old = uselocale(loc_);
		const int w = wcwidth(static_cast<wchar_t>(cp));
		uselocale(old);
		return w;
	}

private:
	locale_t loc_;
};

} // namespace

std::string valid_utf8(std::string_view s)
{
	std::string out;
	out.reserve(s.size());
	for (size_t i = 0; i < s.size();) {
		const size_t start = i;
		if (decode_utf8(s, i))
			out.append(s.substr(start, i - start));
		else
			out += "\xEF\xBF\xBD";
	}
	return out;
}

display_text printable(std::string_view s)
{
	// Printable ASCII, most of every report, shows as it is: a column a byte.
	if (std::all_of(s.begin(), s.end(), [](char c) { return c >= 0x20 && c < 0x7f; }))
		return display_text{ std::string(s), s.size() };
	static const utf8_widths widths;
	display_text d{ {}, 0 };
	d.text.reserve(s.size());
	for (size_t i = 0; i < s.size();) {
		const size_t start = i;
		const auto cp = decode_utf8(s, i);
		const int w = cp ? widths.width(*cp) : -1;
		if (w < 0) {
			// Each byte of an invalid or unprintable sequence shows as one "?".
			d.text.append(i - start, '?');
			d.width += i - start;
		} else {
			append_utf8(d.text, *cp);
			d.width += static_cast<size_t>(w);
		}
	}
	return d;
}

std::string_view trim_spaces(std::string_view s)
{
	const auto first = s.find_first_not_of(' ');
	if (first == std::string_view::npos)
		return {};
	return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

} // namespace ssd_health
