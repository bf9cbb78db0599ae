// SPDX-License-Identifier: MIT
// Emulated ATA drives: the "ata-" keywords of a drive description and the
// lines that follow them, read into the drive's ATA part.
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
			return emu_ata_attr_row(drive->ata, body, msg, msglen);
		if (!word.empty() && emu_ata_table_heading(word, body))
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

} // namespace libscsi
