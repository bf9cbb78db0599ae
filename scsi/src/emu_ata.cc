// SPDX-License-Identifier: MIT
// Emulated ATA drives behind a SCSI/ATA Translation layer: their keywords
// and their answers to ATA PASS-THROUGH (16).
#include "emu_ata.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "emu_drive.h"
#include "emu_hex.h"
#include "scsi_reply.h"
#include "text_view.h"

namespace libscsi {
namespace {

using std::string_view;

constexpr uint8_t proto_pio_in = 4, proto_dma = 6;
constexpr uint8_t ata_identify = 0xEC, ata_read_log_ext = 0x2F, ata_read_log_dma_ext = 0x47;
constexpr uint8_t ata_smart = 0xB0, smart_read_log = 0xD5;
constexpr uint8_t smart_read_data = 0xD0, smart_read_thresholds = 0xD1;
constexpr uint8_t ata_status_drdy_err = 0x41, ata_error_abrt = 0x04;

emu_ata *ata_of(emu_drive *drive, int *rc)
{
	if (drive->ata == nullptr) {
		drive->ata = static_cast<emu_ata *>(std::calloc(1, sizeof(emu_ata)));
		if (drive->ata == nullptr) {
			*rc = -2;
			return nullptr;
		}
		std::memset(drive->ata->model, ' ', sizeof drive->ata->model);
		std::memset(drive->ata->firmware, ' ', sizeof drive->ata->firmware);
		drive->ata->gpl = true;
		drive->ata->sense = emu_ata_sense::fixed;
	}
	return drive->ata;
}

int set_model(emu_ata *ata, string_view value, char *msg, size_t msglen)
{
	size_t len = 0;
	if (read_text_value(value, "ata-model", ata->model, sizeof ata->model, &len, msg, msglen) != 0)
		return -1;
	if (len == 0)
		return fail_message(msg, msglen, "ata-model: 1 to %u characters",
		    static_cast<unsigned>(sizeof ata->model));
	return 1;
}

int set_firmware(emu_ata *ata, string_view value, char *msg, size_t msglen)
{
	size_t len = 0;
	if (read_text_value(value, "ata-firmware", ata->firmware, sizeof ata->firmware, &len, msg,
	    msglen) != 0)
		return -1;
	if (len == 0)
		return fail_message(msg, msglen, "ata-firmware: 1 to %u characters",
		    static_cast<unsigned>(sizeof ata->firmware));
	ata->has_firmware = true;
	return 1;
}

int start_log_page(emu_ata_parse *p, emu_ata *ata, string_view rest, char *msg, size_t msglen)
{
	unsigned log, page;
	string_view a = next_token(&rest), b = next_token(&rest);
	if (!parse_number(a, 0xFF, &log) || !parse_number(b, 0xFFFF, &page) ||
	    !next_token(&rest).empty())
		return fail_message(msg, msglen,
		    "ata-log: expected a log address (0x00 to 0xff) and a page number (0 to 0xffff)");
	for (size_t i = 0; i < ata->npages; i++)
		if (ata->pages[i].log == log && ata->pages[i].page == page)
			return fail_message(msg, msglen,
			    "ata-log 0x%02x page 0x%02x is described twice",
			    log, page);
	if (ata->npages >= emu_ata_max_pages)
		return fail_message(msg, msglen, "ata-log: more than %u pages",
		    static_cast<unsigned>(emu_ata_max_pages));
	emu_ata_page &pg = ata->pages[ata->npages];
	pg.log = static_cast<uint8_t>(log);
	pg.page = static_cast<uint16_t>(page);
	p->current = static_cast<int>(ata->npages++);
	p->fill = 0;
	return 1;
}

struct log_sink {
	emu_ata_parse *p;
	emu_ata_page *pg;
	char *msg;
	size_t msglen;
};

int put_log_byte(void *ctx, uint8_t v)
{
	auto *s = static_cast<log_sink *>(ctx);
	if (s->p->fill >= emu_ata_page_len && s->p->current == -2)
		return fail_message(s->msg, s->msglen, "ata-smart-data: longer than %u bytes",
		    static_cast<unsigned>(emu_ata_page_len));
	if (s->p->fill >= emu_ata_page_len)
		return fail_message(s->msg, s->msglen,
		    "ata-log 0x%02x page 0x%02x: longer than %u bytes",
		    static_cast<unsigned>(s->pg->log), static_cast<unsigned>(s->pg->page),
		    static_cast<unsigned>(emu_ata_page_len));
	s->pg->data[s->p->fill++] = v;
	return 0;
}

// A log page takes the bytes of each line in order, as SCSI pages do; a "*"
// line, which only placing bytes at their offsets could expand, is refused.
int log_bytes(emu_ata_parse *p, emu_ata *ata, const hex_line &hex, char *msg, size_t msglen)
{
	if (hex.layout == hex_layout::repeat)
		return fail_message(msg, msglen,
		    "\"*\" stands for repeated lines, which are not written out: dump with "
		    "\"hexdump -Cv\"");
	emu_ata_page *pg = p->current == -2 ? &ata->smart_data : &ata->pages[p->current];
	log_sink sink = { p, pg, msg, msglen };
	int rc = hex_line_read(hex, put_log_byte, &sink, msg, msglen);
	return rc < 0 ? rc : 1;
}

int keyword(emu_ata_parse *p, emu_drive *drive, string_view word, string_view rest, char *msg,
    size_t msglen)
{
	int rc = 0;
	emu_ata *ata = ata_of(drive, &rc);
	if (ata == nullptr)
		return rc;
	p->current = -1;
	p->attr_rows = false;
	if (word == "ata-smart") {
		if (rest != "enabled" && rest != "disabled")
			return fail_message(msg, msglen, "ata-smart: \"enabled\" or \"disabled\"");
		ata->smart_disabled = rest == "disabled";
		return 1;
	}
	if (word == "ata-smart-attributes" || word == "ata-smart-data") {
		if (!rest.empty())
			return fail_message(msg, msglen, "%.*s: the rows or bytes follow on the next lines",
			    static_cast<int>(word.size()), word.data());
		if (word == "ata-smart-data") {
			ata->smart_raw = true;
			p->current = -2;
			p->fill = 0;
		} else {
			p->attr_rows = true;
		}
		return 1;
	}
	if (word == "ata-model")
		return set_model(ata, rest, msg, msglen);
	if (word == "ata-firmware")
		return set_firmware(ata, rest, msg, msglen);
	if (word == "ata-gpl") {
		if (rest != "yes" && rest != "no")
			return fail_message(msg, msglen, "ata-gpl: \"yes\" or \"no\"");
		ata->gpl = rest == "yes";
		return 1;
	}
	if (word == "ata-sense") {
		if (rest == "fixed")
			ata->sense = emu_ata_sense::fixed;
		else if (rest == "descriptor")
			ata->sense = emu_ata_sense::descriptor;
		else if (rest == "legacy")
			ata->sense = emu_ata_sense::legacy;
		else
			return fail_message(msg, msglen,
			    "ata-sense: \"fixed\", \"descriptor\" or \"legacy\"");
		return 1;
	}
	return start_log_page(p, ata, rest, msg, msglen); // "ata-log"
}

// The ATA part's keywords. Any other word, "ata-" ones included, is left to
// the description parser, which quotes an unknown word only once the file
// has shown it is a description.
bool is_ata_keyword(string_view word)
{
	return word == "ata-model" || word == "ata-firmware" || word == "ata-gpl" ||
	    word == "ata-sense" || word == "ata-log" || word == "ata-smart" ||
	    word == "ata-smart-attributes" || word == "ata-smart-data";
}

constexpr uint64_t raw_max = 0xFFFFFFFFFFFFFFull;	// 56 bits, bytes 5-11

// Decimal digits, all of @s, as a number of at most @max.
bool decimal_number(string_view s, uint64_t max, uint64_t *out)
{
	uint64_t v = 0;
	if (s.empty())
		return false;
	for (char c : s) {
		if (c < '0' || c > '9')
			return false;
		v = v * 10 + static_cast<uint64_t>(c - '0');
		if (v > max)
			return false;
	}
	*out = v;
	return true;
}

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
	if (tok.size() > 2 && tok[0] == '0' && (tok[1] == 'x' || tok[1] == 'X')) {
		size_t v = 0;
		if (tok.size() > 2 + 14 || !hex_value(sub(tok, 2), raw_max, &v))
			return false;
		*out = v;
		return true;
	}
	if (!tok.empty() && tok[0] == '-') {
		uint64_t v = 0;
		if (!decimal_number(sub(tok, 1), 128, &v) || v == 0)
			return false;
		*out = static_cast<uint8_t>(-static_cast<int>(v));
		return true;
	}
	size_t n = digits(tok);
	string_view tail = sub(tok, n);
	if (!tail.empty() && !(tail[0] == 'h' && hours_tail(sub(tail, 1))) &&
	    !(tail[0] == '/' && tail.size() > 1 && digits(sub(tail, 1)) == tail.size() - 1))
		return false;
	return decimal_number(sub(tok, 0, n), raw_max, out);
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
	if (!decimal_number(s, 255, &v))
		return false;
	*out = static_cast<unsigned>(v);
	return true;
}

// One attribute row: ID [NAME] [FLAGS] VALUE WORST THRESH [columns] RAW [...].
// Rows keep their order, a repeated ID included, as the drive lists them.
int attr_row(emu_ata *ata, string_view line, char *msg, size_t msglen)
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
		tok = next_token(&rest);	// the attribute's name
	unsigned flags = 0;
	if (tok.size() > 2 && tok[1] == 'x' && parse_number(tok, 0xFFFF, &flags)) {
		a.flags = static_cast<uint16_t>(flags);
		tok = next_token(&rest);
	} else if (letter_flags(tok, &a.flags)) {
		tok = next_token(&rest);
	}
	for (unsigned &x : v) {
		if (!normalized(tok, &x))
			return fail_message(msg, msglen, "attribute %u: expected ID [NAME] [FLAGS] "
			    "VALUE WORST THRESH RAW, each of VALUE, WORST, THRESH decimal 0 to 255", id);
		tok = next_token(&rest);
	}
	while (is_status_word(tok))
		tok = next_token(&rest);
	// The raw value is the token just read and what follows it.
	string_view raw = trim(string_view(tok.data(), static_cast<size_t>(
	    line.data() + line.size() - tok.data())));
	if (tok.empty())
		return fail_message(msg, msglen, "attribute %u: no raw value after THRESH", id);
	if (!raw_number(raw, &a.raw))
		return fail_message(msg, msglen,
		    "attribute %u: raw value \"%.*s\" is not exactly a number (decimal or 0x hex of at "
		    "most 56 bits, or -1 to -128, then at most a bracketed note)", id,
		    static_cast<int>(std::min<size_t>(raw.size(), 40)), raw.data());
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
bool is_table_heading(string_view word, string_view body)
{
	return word == "ID" || word.front() == '|' || body.starts_with("SMART Attributes") ||
	    body.starts_with("Vendor Specific");
}

// ---- Commands ----

// The device aborted the command: ABORTED COMMAND with the ATA registers.
void aborted(const emu_ata *ata, const uint8_t *cdb, scsi_reply *r)
{
	bool extend = (cdb[1] & 0x01) != 0;
	uint8_t *s = r->sense;
	r->status = status_check_condition;
	std::memset(s, 0, sizeof r->sense);
	switch (ata->sense) {
	case emu_ata_sense::descriptor:
		s[0] = 0x72;
		s[1] = key_aborted_command;
		s[7] = 14;
		s[8] = 0x09;		// ATA Status Return descriptor
		s[9] = 12;
		s[10] = extend ? 0x01 : 0x00;
		s[11] = ata_error_abrt;
		std::memcpy(s + 12, cdb + 5, 8);	// COUNT and LBA, in the CDB's order
		s[20] = cdb[13];
		s[21] = ata_status_drdy_err;
		r->sense_len = 22;
		return;
	case emu_ata_sense::legacy:
		// Older Linux kernels: the four fields from byte 8, flags in byte 16.
		s[0] = 0x70;
		s[2] = key_aborted_command;
		s[7] = 10;
		s[8] = ata_error_abrt;
		s[9] = ata_status_drdy_err;
		s[10] = cdb[13];
		s[11] = cdb[6];
		s[16] = extend ? 0x80 : 0x00;
		s[17] = cdb[8];
		r->sense_len = 18;
		return;
	case emu_ata_sense::fixed:
		s[0] = 0xF0;		// valid INFORMATION field: the ATA fields
		s[2] = key_aborted_command;
		s[3] = ata_error_abrt;
		s[4] = ata_status_drdy_err;
		s[5] = cdb[13];
		s[6] = cdb[6];
		s[7] = 10;
		s[8] = extend ? 0x80 : 0x00;
		s[9] = cdb[8];
		s[10] = cdb[10];
		s[11] = cdb[12];
		r->sense_len = 18;
		return;
	}
}

// ATA strings hold two characters a word, the first in the high byte.
void put_string(uint8_t *id, unsigned word, const char *text, size_t len)
{
	for (size_t i = 0; i + 1 < len; i += 2) {
		id[2 * word + i] = static_cast<uint8_t>(text[i + 1]);
		id[2 * word + i + 1] = static_cast<uint8_t>(text[i]);
	}
}

void put_word(uint8_t *id, unsigned word, unsigned value)
{
	id[2 * word] = static_cast<uint8_t>(value);
	id[2 * word + 1] = static_cast<uint8_t>(value >> 8);
}

void identify(const emu_drive *drive, uint8_t *id)
{
	const emu_ata *ata = drive->ata;
	char serial[20], firmware[8];
	std::memset(id, 0, emu_ata_page_len);
	std::memset(serial, ' ', sizeof serial);
	std::memcpy(serial, "EMULATED", 8);
	std::memset(firmware, ' ', sizeof firmware);
	if (ata->has_firmware)
		std::memcpy(firmware, ata->firmware, sizeof firmware);
	else
		std::memcpy(firmware, drive->revision, sizeof drive->revision);
	put_word(id, 0, 0x0040);			// fixed ATA device
	put_string(id, 10, serial, sizeof serial);
	put_string(id, 23, firmware, sizeof firmware);
	put_string(id, 27, ata->model, sizeof ata->model);
	put_word(id, 49, 0x0300);			// LBA and DMA
	put_word(id, 80, 0x07F0);			// ATA/ATAPI-4 to ACS-3
	put_word(id, 82, 0x4001);			// SMART feature set supported
	put_word(id, 83, 0x4400);			// 48-bit addresses
	put_word(id, 84, ata->gpl ? 0x4020 : 0x4000);	// General Purpose Logging
	put_word(id, 85, ata->smart_disabled ? 0x4000 : 0x4001);	// SMART enabled
	put_word(id, 86, 0x0400);
	put_word(id, 87, ata->gpl ? 0x4020 : 0x4000);
	put_word(id, 217, 0x0001);			// non-rotating medium
	id[510] = 0xA5;					// checksum signature
	uint8_t sum = 0;
	for (size_t i = 0; i < 511; i++)
		sum = static_cast<uint8_t>(sum + id[i]);
	id[511] = static_cast<uint8_t>(-sum);
}

// Bytes 0-1 the revision, 30 entries of 12 bytes from byte 2, byte 511 the
// checksum: SMART READ DATA's attribute values, or SMART READ THRESHOLDS'
// thresholds.
void smart_sector(const emu_ata *ata, bool thresholds, uint8_t *out)
{
	std::memset(out, 0, emu_ata_page_len);
	if (!thresholds && ata->smart_raw) {
		std::memcpy(out, ata->smart_data.data, emu_ata_page_len);
		return;
	}
	out[0] = 0x10;
	for (size_t i = 0; i < ata->nattrs; i++) {
		const emu_ata_attr &a = ata->attrs[i];
		uint8_t *e = out + 2 + 12 * i;
		e[0] = a.id;
		if (thresholds) {
			e[1] = a.thresh;
			continue;
		}
		e[1] = static_cast<uint8_t>(a.flags);
		e[2] = static_cast<uint8_t>(a.flags >> 8);
		e[3] = a.value;
		e[4] = a.worst;
		for (int b = 0; b < 7; b++)
			e[5 + b] = static_cast<uint8_t>(a.raw >> (8 * b));
	}
	uint8_t sum = 0;
	for (size_t i = 0; i < emu_ata_page_len - 1; i++)
		sum = static_cast<uint8_t>(sum + out[i]);
	out[emu_ata_page_len - 1] = static_cast<uint8_t>(-sum);
}

// Copies pages @first.. of log @log into @buf, as far as @buflen goes;
// false when the drive lacks one. A log holds the pages up to its highest
// described one; the others in between read as zeros.
bool read_pages(const emu_ata *ata, uint8_t log, unsigned first, unsigned count, uint8_t *buf,
    size_t buflen, scsi_reply *r)
{
	unsigned size = 0;
	for (size_t i = 0; i < ata->npages; i++)
		if (ata->pages[i].log == log)
			size = std::max(size, ata->pages[i].page + 1u);
	if (count == 0 || first + count > size)
		return false;
	size_t at = 0;
	for (unsigned k = 0; k < count && at < buflen; k++) {
		const uint8_t *data = nullptr;
		for (size_t i = 0; i < ata->npages; i++)
			if (ata->pages[i].log == log && ata->pages[i].page == first + k)
				data = ata->pages[i].data;
		size_t n = std::min(emu_ata_page_len, buflen - at);
		if (data != nullptr)
			std::memcpy(buf + at, data, n);
		else
			std::memset(buf + at, 0, n);
		at += n;
	}
	r->transferred = at;
	return true;
}

void pass_through(const emu_drive *drive, const uint8_t *cdb, size_t cdblen, uint8_t *buf,
    size_t buflen, scsi_reply *r)
{
	const emu_ata *ata = drive->ata;
	if (cdblen != 16)
		return illegal_request(r, asc_invalid_field_in_cdb);
	unsigned protocol = (cdb[1] >> 1) & 0x0F;
	bool extend = (cdb[1] & 0x01) != 0;
	unsigned count = cdb[6] | (extend ? cdb[5] << 8 : 0);
	uint8_t command = cdb[14];
	// Data from the device, in 512-byte blocks counted by the COUNT field.
	if ((cdb[2] & 0x0F) != 0x0E || (protocol != proto_pio_in && protocol != proto_dma))
		return illegal_request(r, asc_invalid_field_in_cdb);
	if ((command == ata_read_log_dma_ext) != (protocol == proto_dma))
		return illegal_request(r, asc_invalid_field_in_cdb);

	bool ok = false;
	if (command == ata_identify && count == 1) {
		uint8_t id[emu_ata_page_len];
		identify(drive, id);
		transfer(r, id, sizeof id, sizeof id, buf, buflen);
		ok = true;
	} else if ((command == ata_read_log_ext || command == ata_read_log_dma_ext) && ata->gpl) {
		unsigned page = cdb[10] | (extend ? cdb[9] << 8 : 0);
		ok = read_pages(ata, cdb[8], page, count, buf, buflen, r);
	} else if (command == ata_smart && cdb[10] == 0x4F && cdb[12] == 0xC2 &&
	    !ata->smart_disabled) {
		if (cdb[4] == smart_read_log) {
			ok = read_pages(ata, cdb[8], 0, count, buf, buflen, r);
		} else if ((cdb[4] == smart_read_data || cdb[4] == smart_read_thresholds) &&
		    count == 1) {
			uint8_t sector[emu_ata_page_len];
			smart_sector(ata, cdb[4] == smart_read_thresholds, sector);
			transfer(r, sector, sizeof sector, sizeof sector, buf, buflen);
			ok = true;
		}
	}
	if (!ok)
		aborted(ata, cdb, r);
}

} // namespace

int emu_ata_line(emu_ata_parse *p, emu_drive *drive, string_view word, string_view rest,
    string_view body, char *msg, size_t msglen)
{
	if (is_ata_keyword(word))
		return keyword(p, drive, word, rest, msg, msglen);
	if (word == "vendor")
		p->saw_vendor = true;
	if (word == "product")
		p->saw_product = true;
	if (word == "revision")
		p->saw_revision = true;
	if (p->attr_rows) {
		if (!word.empty() && word.front() >= '0' && word.front() <= '9')
			return attr_row(drive->ata, body, msg, msglen);
		if (!word.empty() && is_table_heading(word, body))
			return 1;
		p->attr_rows = false;
	}
	hex_line hex;
	if (p->current != -1 && hex_line_of(body, &hex))
		return log_bytes(p, drive->ata, hex, msg, msglen);
	p->current = -1;
	return 0;
}

int emu_ata_finish(const emu_ata_parse *p, emu_drive *drive, char *msg, size_t msglen)
{
	emu_ata *ata = drive->ata;
	if (ata == nullptr)
		return 0;
	if (p->saw_vendor || p->saw_product)
		return fail_message(msg, msglen,
		    "an ATA drive reports vendor \"ATA\" and the product from \"ata-model\"");
	if (std::all_of(ata->model, ata->model + sizeof ata->model, [](char c) { return c == ' '; }))
		return fail_message(msg, msglen, "an ATA drive needs \"ata-model\"");
	if (ata->smart_raw && ata->nattrs > 0)
		return fail_message(msg, msglen,
		    "\"ata-smart-data\" and \"ata-smart-attributes\" exclude each other");
	if (ata->has_firmware && p->saw_revision)
		return fail_message(msg, msglen,
		    "an ATA drive takes \"ata-firmware\" or \"revision\", not both");
	// What a SCSI/ATA Translation layer reports in INQUIRY: the product
	// revision is the firmware's last four characters unless they are
	// spaces, else its first four.
	std::memcpy(drive->vendor, "ATA     ", sizeof drive->vendor);
	std::memcpy(drive->product, ata->model, sizeof drive->product);
	if (ata->has_firmware) {
		const char *last = ata->firmware + 4;
		bool blank = std::all_of(last, last + 4, [](char c) { return c == ' '; });
		std::memcpy(drive->revision, blank ? ata->firmware : last, sizeof drive->revision);
	}
	return 0;
}

void emu_ata_free(emu_drive *drive)
{
	std::free(drive->ata);
	drive->ata = nullptr;
}

bool emu_ata_exec(const emu_drive *drive, const uint8_t *cdb, size_t cdblen, uint8_t *buf,
    size_t buflen, scsi_reply *r)
{
	if (drive->ata == nullptr)
		return false;
	if (cdb[0] == op_ata_pass_through_16) {
		pass_through(drive, cdb, cdblen, buf, buflen, r);
		return true;
	}
	// Without described SCSI log pages, LOG SENSE is refused as libata does.
	if (cdb[0] == op_log_sense && drive->pages[0].data == nullptr && !drive->pages[0].refused) {
		illegal_request(r, asc_invalid_opcode);
		return true;
	}
	return false;
}

} // namespace libscsi
