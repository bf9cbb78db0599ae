// SPDX-License-Identifier: MIT
// The hex line reader of drive descriptions.
#include "emu_hex.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "text_view.h"

namespace libscsi {
namespace {

using std::string_view;

// A libssd dump line: "0x" and 8 offset digits, a space, then 16 byte
// fields of three columns each ("HH" and a space or "-").
constexpr size_t dump_hex_first = 11, dump_hex_width = 48;

int quote(char *why, size_t whylen, const char *what, string_view tok)
{
	return fail_message(why, whylen, "%s: \"%.*s\"", what, static_cast<int>(tok.size()),
	    tok.data());
}

// The value of hex digits, SIZE_MAX when it does not fit.
size_t offset_value(string_view digits)
{
	size_t v = 0;
	return hex_value(digits, SIZE_MAX / 16, &v) ? v : SIZE_MAX;
}

unsigned byte_value(string_view tok)
{
	unsigned v = 0;
	for (char c : tok)
		v = v * 16 + static_cast<unsigned>(hex_digit(c));
	return v;
}

// Bytes separated by spaces or "-", each of one or two digits.
int plain_bytes(string_view s, hex_put put, void *ctx, char *why, size_t whylen)
{
	const auto separates = [](char c) { return is_space(c) || c == '-'; };
	size_t i = 0;
	while (i < s.size()) {
		if (separates(s[i])) {
			i++;
			continue;
		}
		// One or two digits, read as they are checked; the whole token is
		// looked for only to quote it.
		size_t j = i + 1;
		int v = hex_digit(s[i]);
		if (v >= 0 && j < s.size() && !separates(s[j])) {
			int lo = hex_digit(s[j++]);
			v = lo < 0 ? -1 : v * 16 + lo;
		}
		if (v < 0 || (j < s.size() && !separates(s[j]))) {
			while (j < s.size() && !separates(s[j]))
				j++;
			return quote(why, whylen, "not a hex byte", sub(s, i, j - i));
		}
		i = j;
		if (int rc = put(ctx, static_cast<uint8_t>(v)); rc != 0)
			return rc;
	}
	return 0;
}

// Groups of hex digits after an offset column, each an even number of
// digits (@group of them when non-zero), split into bytes. With
// @stop_at_gap, two spaces or more after a group, or a "|", end the bytes:
// what follows is the character column.
int grouped_bytes(string_view s, bool stop_at_gap, size_t group, const char *what, hex_put put,
    void *ctx, char *why, size_t whylen)
{
	size_t i = 0;
	bool any = false;
	while (i < s.size()) {
		size_t gap = 0;
		while (i < s.size() && is_space(s[i])) {
			gap++;
			i++;
		}
		if (i >= s.size() || (stop_at_gap && ((any && gap >= 2) || s[i] == '|')))
			break;
		size_t j = i;
		while (j < s.size() && !is_space(s[j]))
			j++;
		string_view tok = sub(s, i, j - i);
		i = j;
		bool fits = group != 0 ? tok.size() == group
				       : tok.size() % 2 == 0 && tok.size() <= 32;
		if (!fits || !is_hex(tok))
			return quote(why, whylen, what, tok);
		for (size_t k = 0; k < tok.size(); k += 2)
			if (int rc = put(ctx, static_cast<uint8_t>(byte_value(sub(tok, k, 2))));
			    rc != 0)
				return rc;
		any = true;
	}
	return 0;
}

// The hex field of a libssd dump line, read by column: a short last line
// leaves its remaining fields blank.
int dump_field(string_view field, hex_put put, void *ctx, char *why, size_t whylen)
{
	bool ended = false;
	for (size_t i = 0; i < dump_hex_width / 3; i++) {
		string_view digits = sub(field, 3 * i, 2);
		string_view after = sub(field, 3 * i + 2, 1);
		bool blank = trim(digits).empty() && trim(after).empty();
		if (blank) {
			ended = true;
			continue;
		}
		if (ended || digits.size() != 2 || !is_hex(digits) ||
		    (!after.empty() && after[0] != ' ' && after[0] != '-'))
			return fail_message(why, whylen,
			    "dump line: byte %u is not two hex digits in its column",
			    static_cast<unsigned>(i));
		if (int rc = put(ctx, static_cast<uint8_t>(byte_value(digits))); rc != 0)
			return rc;
	}
	return 0;
}

// "NNN-NNN": two runs of hex digits joined by "-".
bool is_range(string_view s)
{
	size_t dash = s.find('-');
	return dash != string_view::npos && is_hex(sub(s, 0, dash)) && is_hex(sub(s, dash + 1));
}

} // namespace

bool hex_line_of(string_view line, hex_line *out)
{
	*out = hex_line{};
	string_view first = first_word(line);
	out->offset_text = first;
	out->rest = sub(line, first.size());
	if (first == "*") {
		out->layout = hex_layout::repeat;
		return true;
	}
	if (line.size() > dump_hex_first && line.starts_with("0x") && is_hex(sub(line, 2, 8)) &&
	    line[10] == ' ') {
		out->layout = hex_layout::libssd_dump;
		out->has_offset = true;
		out->offset = offset_value(sub(line, 2, 8));
		out->offset_text = sub(line, 0, 10);
		out->rest = sub(line, dump_hex_first);
		return true;
	}
	if (first.size() > 1 && first.back() == ':') {
		string_view digits = sub(first, 0, first.size() - 1);
		if (is_hex(digits)) {
			out->has_offset = true;
			out->offset = offset_value(digits);
		} else if (is_range(digits)) {
			out->range = true;
		} else {
			return false;
		}
		out->layout = hex_layout::colon_offset;
		return true;
	}
	// A byte has at most two digits: a longer number in front is an offset,
	// followed by two spaces in hexdump -C and by one in od.
	if (first.size() > 2 && is_hex(first)) {
		out->has_offset = true;
		out->offset = offset_value(first);
		bool one_space = out->rest.size() >= 2 && out->rest[0] == ' ' &&
		    !is_space(out->rest[1]);
		out->layout = one_space ? hex_layout::od : hex_layout::hexdump_c;
		return true;
	}
	string_view token = sub(first, 0, first.find('-'));
	out->rest = line;
	out->offset_text = {};
	return token.size() <= 2 && is_hex(token);
}

int hex_line_read(const hex_line &line, hex_put put, void *ctx, char *why, size_t whylen)
{
	string_view rest = line.rest;
	switch (line.layout) {
	case hex_layout::repeat:
		return 0;
	case hex_layout::libssd_dump:
		return dump_field(sub(rest, 0, dump_hex_width), put, ctx, why, whylen);
	case hex_layout::colon_offset:
		return grouped_bytes(rest, true, 0, "not a group of hex bytes", put, ctx, why,
		    whylen);
	case hex_layout::hexdump_c:
		// The character column stands between bars; the two-space gap in the
		// middle of the bytes is part of the layout.
		if (!rest.empty() && !rest.starts_with("  "))
			return fail_message(why, whylen,
			    "an offset column is followed by two spaces");
		return grouped_bytes(sub(rest, 0, rest.find('|')), false, 2,
		    "not a group of hex bytes", put, ctx, why, whylen);
	case hex_layout::od:
		return grouped_bytes(rest, false, 2, "not a hex byte", put, ctx, why, whylen);
	case hex_layout::plain:
		break;
	}
	return plain_bytes(rest, put, ctx, why, whylen);
}

} // namespace libscsi
