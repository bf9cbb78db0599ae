// SPDX-License-Identifier: MIT
// Emulated ATA drives: SMART attribute rows as smartctl prints them.
#include "emu_ata.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "text_view.h"

namespace libscsi {
namespace {

using std::string_view;

constexpr uint64_t raw_max = 0xFFFFFFFFFFFFFFull; // 56 bits, bytes 5-11

// The length of the decimal digits @s starts with.
size_t digits(string_view s)
{
	size_t n = 0;
	while (n < s.size() && s[n] >= '0' && s[n] <= '9')
		n++;
	return n;
}

// What smartctl prints after a count of hours: "+MMm", and "+SSs" or
// "+SS.MMMs" after that ("29781h+21m+36.260s").
bool hours_tail(string_view s)
{
	if (s.size() < 3 || s[0] != '+' || digits(sub(s, 1)) == 0)
		return false;
	s.remove_prefix(1 + digits(sub(s, 1)));
	if (s.empty() || s[0] != 'm')
		return false;
	s.remove_prefix(1);
	if (s.empty())
		return true;
	if (s.size() < 3 || s[0] != '+' || digits(sub(s, 1)) == 0)
		return false;
	s.remove_prefix(1 + digits(sub(s, 1)));
	if (!s.empty() && s[0] == '.' && digits(sub(s, 1)) > 0)
		s.remove_prefix(1 + digits(sub(s, 1)));
	return s == "s";
}

// The raw value as smartctl prints it, and nothing else but a bracketed
// note after it: 0x and 1 to 14 hex digits or a decimal number, at most 56
// bits; a negative number (-1 to -128, "-11 (Min/Max -11/44)"), which the
// drive keeps as a signed byte 0; or smartctl's compound forms of a first
// number, "29781h+21m+36.260s" and "12/34", of which the first number is
// kept. Fails for anything that is not exactly one of these ("0x", "1,234",
// "7abc").
bool raw_number(string_view rest, uint64_t *out)
{
	string_view tok = next_token(&rest);
	rest = trim(rest);
	if (!rest.empty() && rest.front() != '(')
		return false;
	if (has_hex_prefix(tok))
		return tok.size() <= 2 + 14 && parse_number(tok, raw_max, out);
	if (!tok.empty() && tok[0] == '-') {
		uint64_t v = 0;
		if (!parse_digits(sub(tok, 1), 10, 128, &v) || v == 0)
			return false;
		*out = static_cast<uint8_t>(-static_cast<int>(v));
		return true;
	}
	size_t n = digits(tok);
	string_view tail = sub(tok, n);
	if (!tail.empty() && !(tail[0] == 'h' && hours_tail(sub(tail, 1))) &&
	    !(tail[0] == '/' && tail.size() > 1 && digits(sub(tail, 1)) == tail.size() - 1))
		return false;
	return parse_digits(sub(tok, 0, n), 10, raw_max, out);
}

// smartctl -x prints the flags as six letters, "-" for a clear bit.
bool letter_flags(string_view s, uint16_t *out)
{
	static constexpr char letters[] = "POSRCK";
	if (s.size() != 6)
		return false;
	uint16_t f = 0;
	for (size_t i = 0; i < 6; i++) {
		if (s[i] == letters[i])
			f = static_cast<uint16_t>(f | 1u << i);
		else if (s[i] != '-')
			return false;
	}
	*out = f;
	return true;
}

// smartctl's TYPE, UPDATED and WHEN_FAILED (or -x's FAIL) columns.
bool is_status_word(string_view s)
{
	return s == "Pre-fail" || s == "Old_age" || s == "Always" || s == "Offline" || s == "-" ||
	    s == "FAILING_NOW" || s == "In_the_past" || s == "NOW" || s == "Past";
}

// VALUE, WORST or THRESH: decimal as smartctl prints them ("069"), or
// "---" for a byte it does not show.
bool normalized(string_view s, unsigned *out)
{
	uint64_t v = 0;
	if (s == "---") {
		*out = 0;
		return true;
	}
	if (!parse_digits(s, 10, 255, &v))
		return false;
	*out = static_cast<unsigned>(v);
	return true;
}

} // namespace

// One attribute row: ID [NAME] [FLAGS] VALUE WORST THRESH [columns] RAW [...].
// Rows keep their order, a repeated ID included, as the drive lists them.
int emu_ata_attr_row(emu_ata *ata, string_view line, char *msg, size_t msglen)
{
	emu_ata_attr a = {};
	unsigned id = 0, v[3] = {};
	string_view rest = line;
	string_view tok = next_token(&rest);
	if (!parse_number(tok, 255, &id) || id == 0)
		return fail_message(msg, msglen, "attribute row: an ID 1 to 255 first");
	tok = next_token(&rest);
	unsigned ignored;
	if (!tok.empty() && !parse_number(tok, 0xFFFF, &ignored) && !letter_flags(tok, &a.flags) &&
	    tok != "---")
		tok = next_token(&rest); // the attribute's name
	unsigned flags = 0;
	if (has_hex_prefix(tok) && parse_number(tok, 0xFFFF, &flags)) {
		a.flags = static_cast<uint16_t>(flags);
		tok = next_token(&rest);
	} else if (letter_flags(tok, &a.flags)) {
		tok = next_token(&rest);
	}
	for (unsigned &x : v) {
		if (!normalized(tok, &x))
			return fail_message(msg, msglen,
			    "attribute %u: expected ID [NAME] [FLAGS] "
			    "VALUE WORST THRESH RAW, each of VALUE, WORST, THRESH decimal 0 to 255",
			    id);
		tok = next_token(&rest);
	}
	while (is_status_word(tok))
		tok = next_token(&rest);
	// The raw value is the token just read and what follows it.
	string_view raw = trim(
	    string_view(tok.data(), static_cast<size_t>(line.data() + line.size() - tok.data())));
	if (tok.empty())
		return fail_message(msg, msglen, "attribute %u: no raw value after THRESH", id);
	if (!raw_number(raw, &a.raw))
		return fail_message(msg, msglen,
		    "attribute %u: raw value \"%.*s\" is not exactly a number (decimal or 0x hex of at "
		    "most 56 bits, or -1 to -128, then at most a bracketed note)",
		    id, static_cast<int>(std::min<size_t>(raw.size(), 40)), raw.data());
	if (ata->nattrs >= emu_ata_smart_attrs)
		return fail_message(msg, msglen, "more than %u attribute rows",
		    static_cast<unsigned>(emu_ata_smart_attrs));
	a.id = static_cast<uint8_t>(id);
	a.value = static_cast<uint8_t>(v[0]);
	a.worst = static_cast<uint8_t>(v[1]);
	a.thresh = static_cast<uint8_t>(v[2]);
	ata->attrs[ata->nattrs++] = a;
	return 1;
}

// Lines of a pasted smartctl attribute table that are no rows: its
// headings and the -x flag legend.
bool emu_ata_table_heading(string_view word, string_view body)
{
	return word == "ID" || word.front() == '|' || body.starts_with("SMART Attributes") ||
	    body.starts_with("Vendor Specific");
}

} // namespace libscsi
