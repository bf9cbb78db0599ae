// SPDX-License-Identifier: MIT
// Emulated NVMe drives: their description keywords, SMART log hex, answers.
#include "emu_nvme.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "text_view.h"

namespace libscsi {
namespace {

using std::string_view;

__attribute__((format(printf, 3, 4))) int fail(char *why, size_t whylen, const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	std::vsnprintf(why, whylen, fmt, ap);
	va_end(ap);
	return -1;
}

int set_text(string_view word, string_view value, char *field, size_t size, char *why,
    size_t whylen)
{
	if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
		value = sub(value, 1, value.size() - 2);
	else if (value.find('"') != string_view::npos)
		return fail(why, whylen, "%.*s: a quoted value ends in a double quote",
		    static_cast<int>(word.size()), word.data());
	if (value.size() > size)
		return fail(why, whylen, "%.*s: longer than %u characters",
		    static_cast<int>(word.size()), word.data(), static_cast<unsigned>(size));
	for (char c : value)
		if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
			return fail(why, whylen, "%.*s: only printable ASCII characters",
			    static_cast<int>(word.size()), word.data());
	std::memset(field, ' ', size);
	std::memcpy(field, value.data(), value.size());
	return 0;
}

// Repeats the last offset line's bytes (a "*" line of od or hexdump) up to @to.
void repeat_to(emu_nvme *n, size_t to)
{
	for (size_t i = 0; n->fill < to && n->last_len > 0; i++)
		n->smart[n->fill++] = n->last[i % n->last_len];
	n->repeat = false;
}

// One line of the SMART log: plain hex bytes, or an offset column (ending in
// ":", "0x"-prefixed, or of six or more digits) followed by at most 16 bytes,
// written singly or in groups as xxd prints them; a character column after
// them is ignored. A "*" line repeats the line before it up to the next offset.
int log_line(emu_nvme *n, string_view body, char *why, size_t whylen)
{
	if (body == "*") {
		if (n->last_len == 0)
			return fail(why, whylen, "\"*\" repeats no line with an offset");
		n->repeat = true;
		return 0;
	}
	size_t end = 0;
	while (end < body.size() && !is_space(body[end]))
		end++;
	string_view first = sub(body, 0, end);
	string_view off = first;
	if (off.size() > 1 && off.back() == ':')
		off.remove_suffix(1);
	else if (off.size() > 2 && sub(off, 0, 2) == "0x")
		off.remove_prefix(2);
	bool has_offset = off != first || (first.size() >= 6 && is_hex(first));
	size_t at = n->fill;
	if (has_offset) {
		if (!hex_value(off, nvme_smart_log_len, &at))
			return fail(why, whylen, "nvme-smart-log: offset \"%.*s\" is past the %u bytes",
			    static_cast<int>(first.size()), first.data(),
			    static_cast<unsigned>(nvme_smart_log_len));
		if (n->repeat)
			repeat_to(n, at);
		if (at < n->fill)
			return fail(why, whylen, "nvme-smart-log: offset 0x%zx goes back", at);
		body.remove_prefix(end);
	}
	n->fill = at;
	size_t taken = 0, i = 0;
	uint8_t line[16];
	while (i < body.size()) {
		while (i < body.size() && (is_space(body[i]) || body[i] == '-'))
			i++;
		size_t j = i;
		while (j < body.size() && !is_space(body[j]) && body[j] != '-')
			j++;
		string_view tok = sub(body, i, j - i);
		i = j;
		if (tok.empty())
			break;
		bool bytes = tok.size() % 2 == 0 && tok.size() <= 8 && is_hex(tok);
		if (!bytes || (has_offset && taken + tok.size() / 2 > sizeof line)) {
			if (has_offset && taken > 0)
				break;	// the character column
			return fail(why, whylen, "nvme-smart-log: not hex bytes: \"%.*s\"",
			    static_cast<int>(tok.size()), tok.data());
		}
		for (size_t k = 0; k < tok.size(); k += 2) {
			if (n->fill >= nvme_smart_log_len)
				return fail(why, whylen, "nvme-smart-log: longer than %u bytes",
				    static_cast<unsigned>(nvme_smart_log_len));
			auto v = static_cast<uint8_t>(hex_digit(tok[k]) * 16 + hex_digit(tok[k + 1]));
			n->smart[n->fill++] = v;
			if (taken < sizeof line)
				line[taken] = v;
			taken++;
		}
	}
	if (has_offset && taken > 0) {
		std::memcpy(n->last, line, std::min(taken, sizeof line));
		n->last_len = std::min(taken, sizeof line);
	}
	return 0;
}

int keyword(emu_nvme *n, string_view word, string_view rest, char *why, size_t whylen)
{
	n->in_log = false;
	if (word == "nvme-model")
		return set_text(word, rest, n->id.model, sizeof n->id.model, why, whylen);
	if (word == "nvme-serial")
		return set_text(word, rest, n->id.serial, sizeof n->id.serial, why, whylen);
	if (word == "nvme-firmware")
		return set_text(word, rest, n->id.firmware, sizeof n->id.firmware, why, whylen);
	if (word == "nvme-smart-log") {
		if (n->smart_given)
			return fail(why, whylen, "nvme-smart-log is given twice");
		if (!rest.empty())
			return fail(why, whylen, "nvme-smart-log: its hex bytes follow on the next lines");
		n->smart_given = true;
		n->in_log = true;
		return 0;
	}
	// nvme-smart-log-fails STATUS: an NVMe status, hex with 0x or decimal.
	size_t status = 0;
	bool ok;
	if (rest.size() > 2 && sub(rest, 0, 2) == "0x") {
		ok = hex_value(sub(rest, 2), 0x7FFF, &status);
	} else {
		ok = !rest.empty();
		for (char c : rest) {
			ok = ok && c >= '0' && c <= '9';
			if (!ok || (status = status * 10 + static_cast<size_t>(c - '0')) > 0x7FFF) {
				ok = false;
				break;
			}
		}
	}
	if (!ok || status == 0)
		return fail(why, whylen,
		    "nvme-smart-log-fails: expected an NVMe status from 0x0001 to 0x7fff, not \"%.*s\"",
		    static_cast<int>(rest.size()), rest.data());
	n->smart_status = static_cast<int>(status);
	return 0;
}

} // namespace

int emu_nvme_line(emu_nvme **nvme, string_view word, string_view rest, string_view body,
    bool scsi_seen, char *why, size_t whylen)
{
	bool ours = word == "nvme-model" || word == "nvme-serial" || word == "nvme-firmware" ||
	    word == "nvme-smart-log" || word == "nvme-smart-log-fails";
	if (!ours && *nvme == nullptr)
		return 1;
	if (ours && scsi_seen)
		return fail(why, whylen,
		    "%.*s: an NVMe drive is described by nvme- keywords only, without vendor, "
		    "product, revision, page or refuse",
		    static_cast<int>(word.size()), word.data());
	if (*nvme == nullptr) {
		auto *n = static_cast<emu_nvme *>(std::calloc(1, sizeof(emu_nvme)));
		if (n == nullptr)
			return -2;
		nvme_identity_from(nullptr, 0, &n->id);
		*nvme = n;
	}
	emu_nvme *n = *nvme;
	if (ours)
		return keyword(n, word, rest, why, whylen);
	string_view lead = word;
	if (lead.size() > 1 && lead.back() == ':')
		lead.remove_suffix(1);
	else if (lead.size() > 2 && sub(lead, 0, 2) == "0x")
		lead.remove_prefix(2);
	bool hex_line = word == "*" || is_hex(lead);
	if (!n->in_log || !hex_line)
		return fail(why, whylen,
		    "\"%.*s\": an NVMe drive is described by nvme- keywords only, with hex lines "
		    "after nvme-smart-log",
		    static_cast<int>(word.size()), word.data());
	return log_line(n, body, why, whylen);
}

int emu_nvme_finish(emu_nvme *nvme, char *why, size_t whylen)
{
	if (nvme->repeat)
		return fail(why, whylen, "nvme-smart-log: \"*\" is not followed by an offset");
	if (nvme->smart_given == (nvme->smart_status != 0))
		return fail(why, whylen,
		    "an NVMe drive needs either \"nvme-smart-log\" or \"nvme-smart-log-fails\"");
	return 0;
}

void emu_nvme_exec(const emu_nvme *nvme, const uint8_t *cdb, size_t cdblen, uint8_t *buf,
    size_t buflen, nvme_result *r)
{
	if (nvme->smart_status != 0 && nvme_needs_smart_log(cdb, cdblen))
		return nvme_status_result(nvme->smart_status, r);
	nvme_translate(&nvme->id, nvme->smart, cdb, cdblen, buf, buflen, r);
}

} // namespace libscsi
