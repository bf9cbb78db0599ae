// SPDX-License-Identifier: MIT
// Emulated NVMe drives: their description keywords, SMART log hex, answers.
#include "emu_nvme.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "emu_ata.h"
#include "emu_drive.h"
#include "emu_hex.h"
#include "emu_keywords.h"
#include "text_view.h"

namespace libscsi {
namespace {

using std::string_view;

// Repeats the last offset line's bytes (a "*" line of od or hexdump) up to @to.
void repeat_to(emu_nvme *n, size_t to)
{
	for (size_t i = 0; n->fill < to && n->last_len > 0; i++)
		n->smart[n->fill++] = n->last[i % n->last_len];
	n->repeat = false;
}

struct log_sink {
	emu_nvme *n;
	bool record;  // keep the line's bytes for a "*" after it
	size_t taken; // bytes of this line
	char *why;
	size_t whylen;
};

int put_log_byte(void *ctx, uint8_t v)
{
	auto *s = static_cast<log_sink *>(ctx);
	emu_nvme *n = s->n;
	if (n->fill >= nvme_smart_log_len) {
		fail_message(s->why, s->whylen, "nvme-smart-log: longer than %u bytes",
		    static_cast<unsigned>(nvme_smart_log_len));
		return 1; // told apart from the reader's own -1
	}
	n->smart[n->fill++] = v;
	if (s->record && s->taken < sizeof n->last)
		n->last[s->taken] = v;
	s->taken++;
	return 0;
}

// One line of the SMART log. Its bytes go at the line's offset, so that a
// dump which leaves out lines (od and hexdump print "*" for repeated ones)
// fills the log as the drive returned it; a line without an offset
// continues where the last one ended.
int log_line(emu_nvme *n, const hex_line &hex, char *why, size_t whylen)
{
	if (hex.layout == hex_layout::repeat) {
		if (n->last_len == 0)
			return fail_message(why, whylen, "\"*\" repeats no line with an offset");
		n->repeat = true;
		return 0;
	}
	if (hex.range)
		return fail_message(why, whylen,
		    "nvme-smart-log: offset \"%.*s\" is a range, not one offset",
		    static_cast<int>(hex.offset_text.size()), hex.offset_text.data());
	if (hex.has_offset) {
		if (hex.offset > nvme_smart_log_len)
			return fail_message(why, whylen,
			    "nvme-smart-log: offset \"%.*s\" is past the %u bytes",
			    static_cast<int>(hex.offset_text.size()), hex.offset_text.data(),
			    static_cast<unsigned>(nvme_smart_log_len));
		if (n->repeat)
			repeat_to(n, hex.offset);
		if (hex.offset < n->fill)
			return fail_message(why, whylen, "nvme-smart-log: offset 0x%zx goes back",
			    hex.offset);
		n->fill = hex.offset;
	}
	char msg[160];
	log_sink sink = { n, hex.has_offset, 0, why, whylen };
	int rc = hex_line_read(hex, put_log_byte, &sink, msg, sizeof msg);
	if (rc == -1)
		return fail_message(why, whylen, "nvme-smart-log: %s", msg);
	if (rc != 0)
		return -1;
	// A "*" repeats a whole line of od or hexdump, never more than 16 bytes.
	if (hex.has_offset && sink.taken > 0)
		n->last_len = sink.taken <= sizeof n->last ? sink.taken : 0;
	return 0;
}

int set_model(emu_nvme *n, string_view word, string_view rest, char *why, size_t whylen)
{
	size_t len = 0;
	return read_text_value(rest, word, n->id.model, sizeof n->id.model, &len, why, whylen);
}

int set_serial(emu_nvme *n, string_view word, string_view rest, char *why, size_t whylen)
{
	size_t len = 0;
	return read_text_value(rest, word, n->id.serial, sizeof n->id.serial, &len, why, whylen);
}

int set_firmware(emu_nvme *n, string_view word, string_view rest, char *why, size_t whylen)
{
	size_t len = 0;
	return read_text_value(rest, word, n->id.firmware, sizeof n->id.firmware, &len, why,
	    whylen);
}

int start_log(emu_nvme *n, string_view, string_view, char *, size_t)
{
	n->smart_given = true;
	n->in_log = true;
	return 0;
}

// STATUS: the NVMe status with which reading the log ends.
int set_log_status(emu_nvme *n, string_view word, string_view rest, char *why, size_t whylen)
{
	unsigned status = 0;
	if (!parse_number(rest, 0x7FFF, &status) || status == 0)
		return fail_message(why, whylen,
		    "%.*s: expected an NVMe status from 0x0001 to 0x7fff, not \"%.*s\"",
		    static_cast<int>(word.size()), word.data(), static_cast<int>(rest.size()),
		    rest.data());
	n->smart_status = static_cast<int>(status);
	return 0;
}

using nvme_keyword =
    keyword_row<int (*)(emu_nvme *n, string_view word, string_view rest, char *why, size_t whylen)>;

// The keywords of an NVMe drive's description; every one of them is given
// at most once.
constexpr nvme_keyword nvme_keywords[] = {
	{ .word = "nvme-model", .handle = set_model, .value = true, .once = true },
	{ .word = "nvme-serial", .handle = set_serial, .value = true, .once = true },
	{ .word = "nvme-firmware", .handle = set_firmware, .value = true, .once = true },
	{ .word = "nvme-smart-log", .handle = start_log, .lines = true, .once = true },
	{ .word = "nvme-smart-log-fails", .handle = set_log_status, .value = true, .once = true },
};

} // namespace

int emu_nvme_line(emu_nvme **nvme, string_view word, string_view rest, string_view body,
    bool scsi_seen, char *why, size_t whylen)
{
	const nvme_keyword *k = find_keyword(nvme_keywords, word);
	if (k == nullptr && *nvme == nullptr)
		return 0;
	if (k != nullptr && scsi_seen) {
		char list[emu_message_len];
		return fail_message(why, whylen,
		    "%.*s: an NVMe drive is described by nvme- keywords only, without %s",
		    static_cast<int>(word.size()), word.data(),
		    list_keywords({ emu_scsi_keyword, emu_ata_keyword }, true, list, sizeof list));
	}
	if (*nvme == nullptr) {
		auto *n = static_cast<emu_nvme *>(std::calloc(1, sizeof(emu_nvme)));
		if (n == nullptr)
			return -2;
		nvme_identity_from(nullptr, 0, &n->id);
		*nvme = n;
	}
	emu_nvme *n = *nvme;
	hex_line hex;
	if (k == nullptr && (!n->in_log || !hex_line_of(body, &hex)))
		return fail_message(why, whylen,
		    "\"%.*s\": an NVMe drive is described by nvme- keywords only, with hex lines "
		    "after nvme-smart-log",
		    static_cast<int>(word.size()), word.data());
	int rc;
	if (k == nullptr) {
		rc = log_line(n, hex, why, whylen);
	} else {
		rc = take_keyword(&n->given, nvme_keywords, *k, rest, why, whylen);
		n->in_log = false;
		if (rc == 0)
			rc = k->handle(n, k->word, rest, why, whylen);
	}
	return rc == 0 ? 1 : rc;
}

int emu_nvme_finish(emu_nvme *nvme, char *why, size_t whylen)
{
	if (nvme->repeat)
		return fail_message(why, whylen,
		    "nvme-smart-log: \"*\" is not followed by an offset");
	if (nvme->smart_given == (nvme->smart_status != 0))
		return fail_message(why, whylen,
		    "an NVMe drive needs either \"nvme-smart-log\" or \"nvme-smart-log-fails\"");
	return 0;
}

keyword_info emu_nvme_keyword(size_t i)
{
	return keyword_at(nvme_keywords, i);
}

void emu_nvme_exec(const emu_nvme *nvme, const uint8_t *cdb, size_t cdblen, uint8_t *buf,
    size_t buflen, scsi_reply *r)
{
	if (nvme->smart_status != 0 && nvme_needs_smart_log(cdb, cdblen))
		return nvme_status_result(nvme->smart_status, r);
	nvme_translate(&nvme->id, nvme->smart, cdb, cdblen, buf, buflen, r);
}

} // namespace libscsi
