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
#include "text_view.h"

namespace libscsi {
namespace {

using std::string_view;

constexpr uint8_t proto_pio_in = 4, proto_dma = 6;
constexpr uint8_t ata_identify = 0xEC, ata_read_log_ext = 0x2F, ata_read_log_dma_ext = 0x47;
constexpr uint8_t ata_smart = 0xB0, smart_read_log = 0xD5;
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
	log_sink sink = { p, &ata->pages[p->current], msg, msglen };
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
	if (word == "ata-model")
		return set_model(ata, rest, msg, msglen);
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
	return word == "ata-model" || word == "ata-gpl" || word == "ata-sense" || word == "ata-log";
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
	put_word(id, 85, 0x4001);			// SMART enabled
	put_word(id, 86, 0x0400);
	put_word(id, 87, ata->gpl ? 0x4020 : 0x4000);
	put_word(id, 217, 0x0001);			// non-rotating medium
	id[510] = 0xA5;					// checksum signature
	uint8_t sum = 0;
	for (size_t i = 0; i < 511; i++)
		sum = static_cast<uint8_t>(sum + id[i]);
	id[511] = static_cast<uint8_t>(-sum);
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
		size_t n = std::min(sizeof id, buflen);
		if (n > 0)
			std::memcpy(buf, id, n);
		r->transferred = n;
		ok = true;
	} else if ((command == ata_read_log_ext || command == ata_read_log_dma_ext) && ata->gpl) {
		unsigned page = cdb[10] | (extend ? cdb[9] << 8 : 0);
		ok = read_pages(ata, cdb[8], page, count, buf, buflen, r);
	} else if (command == ata_smart && cdb[4] == smart_read_log && cdb[10] == 0x4F &&
	    cdb[12] == 0xC2) {
		ok = read_pages(ata, cdb[8], 0, count, buf, buflen, r);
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
	hex_line hex;
	if (p->current >= 0 && hex_line_of(body, &hex))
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
	// What a SCSI/ATA Translation layer reports in INQUIRY.
	std::memcpy(drive->vendor, "ATA     ", sizeof drive->vendor);
	std::memcpy(drive->product, ata->model, sizeof drive->product);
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
