/* SPDX-License-Identifier: MIT */
/* Non-throwing views into text and the lexical helpers of libscsi: the syntax
 * every kind of description shares, which the megaraid engine also reads
 * its target names and /proc/devices with. */
#ifndef LIBSCSI_TEXT_VIEW_H
#define LIBSCSI_TEXT_VIEW_H

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <type_traits>

namespace libscsi {

// Writes a parse failure's message into @why (@whylen bytes); always returns
// -1, so that "return fail_message(...)" reports and fails at once.
__attribute__((format(printf, 3, 4))) inline int fail_message(char *why, size_t whylen,
    const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	std::vsnprintf(why, whylen, fmt, ap);
	va_end(ap);
	return -1;
}

// Part of @s from @pos, at most @n bytes, clamped to @s: unlike
// std::string_view::substr it has no out-of-range case (which throws, and
// would make libscsi need the C++ runtime library).
inline std::string_view sub(std::string_view s, size_t pos, size_t n = std::string_view::npos)
{
	pos = std::min(pos, s.size());
	return std::string_view(s.data() + pos, std::min(n, s.size() - pos));
}

// What each byte value is to the lexer: a space (blank, tab or carriage
// return), or a hex digit of some value (-1: none). Every line of a
// description is scanned byte by byte through these.
struct byte_classes {
	bool space[256];
	int8_t hex[256];
};

inline constexpr byte_classes byte_class = [] {
	byte_classes t{};
	t.space[static_cast<unsigned char>(' ')] = true;
	t.space[static_cast<unsigned char>('\t')] = true;
	t.space[static_cast<unsigned char>('\r')] = true;
	for (int8_t &v : t.hex)
		v = -1;
	for (int d = 0; d < 10; d++)
		t.hex['0' + d] = static_cast<int8_t>(d);
	for (int d = 0; d < 6; d++) {
		t.hex['a' + d] = static_cast<int8_t>(10 + d);
		t.hex['A' + d] = static_cast<int8_t>(10 + d);
	}
	return t;
}();

inline bool is_space(char c)
{
	return byte_class.space[static_cast<unsigned char>(c)];
}

inline std::string_view trim(std::string_view s)
{
	while (!s.empty() && is_space(s.front()))
		s.remove_prefix(1);
	while (!s.empty() && is_space(s.back()))
		s.remove_suffix(1);
	return s;
}

// The first run of non-space bytes of @s (which starts with none).
inline std::string_view first_word(std::string_view s)
{
	size_t n = 0;
	while (n < s.size() && !is_space(s[n]))
		n++;
	return sub(s, 0, n);
}

// The next space-separated token of @s, removed from it.
inline std::string_view next_token(std::string_view *s)
{
	size_t i = 0;
	while (i < s->size() && is_space((*s)[i]))
		i++;
	size_t j = i;
	while (j < s->size() && !is_space((*s)[j]))
		j++;
	std::string_view tok = sub(*s, i, j - i);
	s->remove_prefix(j);
	return tok;
}

inline int hex_digit(char c)
{
	return byte_class.hex[static_cast<unsigned char>(c)];
}

// One or more hex digits, and nothing else.
inline bool is_hex(std::string_view s)
{
	return !s.empty() &&
	    std::all_of(s.begin(), s.end(), [](char c) { return hex_digit(c) >= 0; });
}

// Digits of @base (10 or 16), one or more and nothing else, as a number of
// at most @max: the one digit reader of every number in a description.
inline bool parse_digits(std::string_view s, unsigned base, uint64_t max, uint64_t *out)
{
	uint64_t v = 0;
	if (s.empty())
		return false;
	for (char c : s) {
		int d = hex_digit(c);
		if (d < 0 || static_cast<unsigned>(d) >= base)
			return false;
		if (static_cast<uint64_t>(d) > max || v > (max - static_cast<uint64_t>(d)) / base)
			return false;
		v = v * base + static_cast<uint64_t>(d);
	}
	*out = v;
	return true;
}

// Hex digits (no prefix) as a number, at most @max.
inline bool hex_value(std::string_view s, size_t max, size_t *out)
{
	uint64_t v = 0;
	if (!parse_digits(s, 16, max, &v))
		return false;
	*out = static_cast<size_t>(v);
	return true;
}

// Whether @s starts as a hex number does: "0x" or "0X".
inline bool has_hex_prefix(std::string_view s)
{
	return s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
}

// A number as every kind of description writes it: "0x" or "0X" and hex
// digits, or decimal digits; at most @max.
template <typename T>
inline bool parse_number(std::string_view s, std::type_identity_t<T> max, T *out)
{
	bool hex = has_hex_prefix(s);
	uint64_t v = 0;
	if (!parse_digits(hex ? sub(s, 2) : s, hex ? 16 : 10, max, &v))
		return false;
	*out = static_cast<T>(v);
	return true;
}

// @s up to its comment: a "#" outside double quotes starts one, on every
// line of every kind of description, keyword or hex (a quoted value may
// hold a "#"; a byte never does).
inline std::string_view strip_comment(std::string_view s)
{
	// Most lines hold no "#", and most comments no quote before them: both
	// are settled by two byte searches, without the quote-aware walk.
	const size_t hash = s.find('#');
	if (hash == std::string_view::npos)
		return s;
	if (sub(s, 0, hash).find('"') == std::string_view::npos)
		return sub(s, 0, hash);
	bool quoted = false;
	for (size_t i = 0; i < s.size(); i++) {
		if (quoted && s[i] == '\\')
			i++;
		else if (s[i] == '"')
			quoted = !quoted;
		else if (s[i] == '#' && !quoted)
			return sub(s, 0, i);
	}
	return s;
}

// Reads the text value of keyword @what (the rest of its line, comment and
// surrounding spaces removed) into @field, @size bytes padded with spaces,
// and its length into *@lenp. The one rule of every keyword that takes
// text: a value is printable ASCII without double quotes, or a quoted
// string in which \" is a double quote, \\ a backslash and \xHH any byte.
// Returns 0; or -1 with a message "WHAT: ..." in @why, @field then holding
// part of the value.
inline int read_text_value(std::string_view value, std::string_view what, char *field, size_t size,
    size_t *lenp, char *why, size_t whylen)
{
	const int wlen = static_cast<int>(what.size());
	bool quoted = value.starts_with('"');
	if (!quoted && value.find('"') != std::string_view::npos)
		return fail_message(why, whylen, "%.*s: a quoted value ends in a double quote",
		    wlen, what.data());
	size_t n = 0, i = quoted ? 1 : 0;
	for (; i < value.size() && !(quoted && value[i] == '"'); i++) {
		unsigned char c = static_cast<unsigned char>(value[i]);
		if (quoted && c == '\\') {
			char next = i + 1 < value.size() ? value[i + 1] : '\0';
			std::string_view hex = sub(value, i + 2, 2);
			if (next == '"' || next == '\\') {
				c = static_cast<unsigned char>(next);
				i++;
			} else if (next == 'x' && hex.size() == 2 && is_hex(hex)) {
				c = static_cast<unsigned char>(
				    hex_digit(hex[0]) * 16 + hex_digit(hex[1]));
				i += 3;
			} else {
				return fail_message(why, whylen,
				    "%.*s: a backslash starts \\\", \\\\ or \\xHH", wlen,
				    what.data());
			}
		} else if (c < 0x20 || c > 0x7E) {
			return fail_message(why, whylen,
			    "%.*s: only printable ASCII characters (\\xHH for others)", wlen,
			    what.data());
		}
		if (n >= size)
			return fail_message(why, whylen, "%.*s: longer than %u characters", wlen,
			    what.data(), static_cast<unsigned>(size));
		field[n++] = static_cast<char>(c);
	}
	if (quoted && i + 1 != value.size())
		return fail_message(why, whylen, "%.*s: a quoted value ends in a double quote",
		    wlen, what.data());
	for (size_t k = n; k < size; k++)
		field[k] = ' ';
	*lenp = n;
	return 0;
}

} // namespace libscsi

#endif
