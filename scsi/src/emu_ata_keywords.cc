// SPDX-License-Identifier: MIT
// Emulated ATA drives: the "ata-" keywords of a drive description and the
// lines that follow them, read into the drive's ATA part.
#include "emu_ata.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "emu_drive.h"
#include "emu_hex.h"
#include "emu_keywords.h"
#include "text_view.h"

namespace libscsi {
namespace {

using std::string_view;

// Returns the drive's ATA part, creating it on the first call, so the first accepted "ata-"
// keyword is what turns a drive into an ATA one. When memory runs out it returns null and sets *rc
// to -2; otherwise *rc is left as it was.
emu_ata *ata_of(emu_drive *drive, int *rc)
{
	if (drive->ata == nullptr) {
		drive->ata = static_cast<emu_ata *>(std::calloc(1, sizeof(emu_ata)));
		if (drive->ata == nullptr) {
			*rc = -2;
			return nullptr;
		}
		// calloc left zeros, but these fields are space-padded text. An all-space model is also
		// how emu_ata_finish recognizes that no model was given.
		std::memset(drive->ata->model, ' ', sizeof drive->ata->model);
		std::memset(drive->ata->firmware, ' ', sizeof drive->ata->firmware);
		// Defaults for a description without "ata-gpl" or "ata-sense"; every field not set here
		// starts as zero.
		drive->ata->gpl = true;
		drive->ata->sense = emu_ata_sense::fixed;
	}
	return drive->ata;
}

// A text field of 1 to @size characters, by the one rule of text values.
int set_text(string_view word, string_view value, char *field, size_t size, char *msg,
    size_t msglen)
{
	size_t len = 0;
	if (read_text_value(value, word, field, size, &len, msg, msglen) != 0)
		return -1;
	if (len == 0)
		return fail_message(msg, msglen, "%.*s: 1 to %u characters",
		    static_cast<int>(word.size()), word.data(), static_cast<unsigned>(size));
	return 0;
}

int set_model(emu_ata_parse *, emu_ata *ata, string_view word, string_view rest, char *msg,
    size_t msglen)
{
	return set_text(word, rest, ata->model, sizeof ata->model, msg, msglen);
}

int set_firmware(emu_ata_parse *, emu_ata *ata, string_view word, string_view rest, char *msg,
    size_t msglen)
{
	if (set_text(word, rest, ata->firmware, sizeof ata->firmware, msg, msglen) != 0)
		return -1;
	// Set only once the text is accepted. The flag makes identify() report this firmware instead
	// of the drive's revision, and emu_ata_finish derive the revision from it.
	ata->has_firmware = true;
	return 0;
}

// The index of @rest among @choices, the words keyword @word takes; or -1
// with a message naming them ("WORD: \"a\", \"b\" or \"c\"").
int one_of(string_view word, string_view rest, std::initializer_list<string_view> choices,
    char *msg, size_t msglen)
{
	int i = 0;
	for (string_view choice : choices) {
		if (rest == choice)
			return i;
		i++;
	}
	int at = std::snprintf(msg, msglen, "%.*s:", static_cast<int>(word.size()), word.data());
	i = 0;
	for (string_view choice : choices) {
		// Three choices are joined by " ", ", " and " or "; two by " " and " or ", as in: ata-gpl:
		// "yes" or "no".
		const char *sep = i == 0			? " "
		    : i + 1 == static_cast<int>(choices.size()) ? " or "
								: ", ";
		// snprintf returns the length it wanted to write, so @at can pass @msglen once the message
		// is cut short. Without this test the remaining size would wrap around and the next write
		// would start past the buffer.
		if (at >= 0 && static_cast<size_t>(at) < msglen)
			at += std::snprintf(msg + at, msglen - static_cast<size_t>(at),
			    "%s\"%.*s\"", sep, static_cast<int>(choice.size()), choice.data());
		i++;
	}
	return -1;
}

int set_gpl(emu_ata_parse *, emu_ata *ata, string_view word, string_view rest, char *msg,
    size_t msglen)
{
	int i = one_of(word, rest, { "yes", "no" }, msg, msglen);
	if (i < 0)
		return -1;
	ata->gpl = i == 0;
	return 0;
}

int set_sense(emu_ata_parse *, emu_ata *ata, string_view word, string_view rest, char *msg,
    size_t msglen)
{
	// In the order of the words given to one_of below, whose index picks the entry: "descriptor"
	// is 1. The two lists must change together.
	static constexpr emu_ata_sense layouts[] = { emu_ata_sense::fixed,
		emu_ata_sense::descriptor, emu_ata_sense::legacy };
	int i = one_of(word, rest, { "fixed", "descriptor", "legacy" }, msg, msglen);
	if (i < 0)
		return -1;
	ata->sense = layouts[i];
	return 0;
}

int set_smart(emu_ata_parse *, emu_ata *ata, string_view word, string_view rest, char *msg,
    size_t msglen)
{
	int i = one_of(word, rest, { "enabled", "disabled" }, msg, msglen);
	if (i < 0)
		return -1;
	ata->smart_disabled = i == 1;
	return 0;
}

// Stores nothing itself: the flag makes emu_ata_line hand the following lines to emu_ata_attr_row.
int start_attributes(emu_ata_parse *p, emu_ata *, string_view, string_view, char *, size_t)
{
	p->attr_rows = true;
	return 0;
}

// Directs the following hex lines into smart_data. In p->current, -2 stands for that sector, -1
// for no open page, and 0 or more for an index into ata->pages. With smart_raw set, smart_sector
// returns the bytes as given, without computing a checksum.
int start_smart_data(emu_ata_parse *p, emu_ata *ata, string_view, string_view, char *, size_t)
{
	ata->smart_raw = true;
	p->current = -2;
	p->fill = 0;
	return 0;
}

int start_log_page(emu_ata_parse *p, emu_ata *ata, string_view word, string_view rest, char *msg,
    size_t msglen)
{
	unsigned log, page;
	const int wlen = static_cast<int>(word.size());
	string_view a = next_token(&rest), b = next_token(&rest);
	// A third word is refused too, so page bytes cannot stand on the keyword's own line.
	if (!parse_number(a, 0xFF, &log) || !parse_number(b, 0xFFFF, &page) ||
	    !next_token(&rest).empty())
		return fail_message(msg, msglen,
		    "%.*s: expected a log address (0x00 to 0xff) and a page number (0 to 0xffff)",
		    wlen, word.data());
	// read_pages looks pages up by log and page number and would let the later of two equal
	// entries win, so a repeat is an error here.
	for (size_t i = 0; i < ata->npages; i++)
		if (ata->pages[i].log == log && ata->pages[i].page == page)
			return fail_message(msg, msglen,
			    "%.*s 0x%02x page 0x%02x is described twice", wlen, word.data(), log,
			    page);
	if (ata->npages >= emu_ata_max_pages)
		return fail_message(msg, msglen, "%.*s: more than %u pages", wlen, word.data(),
		    static_cast<unsigned>(emu_ata_max_pages));
	// The slot is still zero from calloc, so a page described with fewer bytes than a full one
	// reads as zeros to its end.
	emu_ata_page &pg = ata->pages[ata->npages];
	pg.log = static_cast<uint8_t>(log);
	pg.page = static_cast<uint16_t>(page);
	p->current = static_cast<int>(ata->npages++);
	p->fill = 0;
	return 0;
}

// What put_log_byte needs, passed through hex_line_read's untyped context pointer. It lives for
// one line only; the fill position is kept in the parse state, so a page can span many lines.
struct log_sink {
	emu_ata_parse *p;
	emu_ata_page *pg;
	char *msg;
	size_t msglen;
};

// Called for each byte hex_line_read decodes; a nonzero return stops the line and becomes its
// result. The length is tested before the store, so a full page is accepted and the first byte
// beyond it is refused.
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
	// The caller has ruled out -1, so any value but -2 is a valid page index.
	emu_ata_page *pg = p->current == -2 ? &ata->smart_data : &ata->pages[p->current];
	log_sink sink = { p, pg, msg, msglen };
	int rc = hex_line_read(hex, put_log_byte, &sink, msg, msglen);
	return rc < 0 ? rc : 1;
}

using ata_keyword = keyword_row<int (*)(emu_ata_parse *p, emu_ata *ata, string_view word,
    string_view rest, char *msg, size_t msglen)>;

// The keywords of an ATA drive's description, in the man page's order. Any
// other word, "ata-" ones included, is left to the description parser,
// which quotes an unknown word only once the file has shown it is a
// description.
constexpr ata_keyword ata_keywords[] = {
	{ .word = "ata-model", .handle = set_model, .value = true, .once = true },
	{ .word = "ata-firmware", .handle = set_firmware, .value = true, .once = true },
	{ .word = "ata-gpl", .handle = set_gpl, .value = true, .once = true },
	{ .word = "ata-log", .handle = start_log_page, .value = true, .lines = true },
	{ .word = "ata-sense", .handle = set_sense, .value = true, .once = true },
	{ .word = "ata-smart", .handle = set_smart, .value = true, .once = true },
	{ .word = "ata-smart-attributes", .handle = start_attributes, .lines = true, .once = true },
	{ .word = "ata-smart-data", .handle = start_smart_data, .lines = true, .once = true },
};

// A keyword ends the lines of the one before it.
int keyword_line(emu_ata_parse *p, emu_drive *drive, const ata_keyword &k, string_view rest,
    char *msg, size_t msglen)
{
	// Comes before ata_of, so a keyword refused here does not give the drive an ATA part.
	if (take_keyword(&p->given, ata_keywords, k, rest, msg, msglen) != 0)
		return -1;
	int rc = 0;
	emu_ata *ata = ata_of(drive, &rc);
	if (ata == nullptr)
		return rc;
	// Closes the previous keyword's lines before the handler runs, since the handler may open its
	// own by setting these same fields.
	p->current = -1;
	p->attr_rows = false;
	rc = k.handle(p, ata, k.word, rest, msg, msglen);
	return rc < 0 ? rc : 1;
}

} // namespace

// Returns 1 when the line was taken, 0 when it is left to the caller, and a negative value on
// failure. Keywords are tried first, so they can end a table or a page. drive->ata is used
// unchecked because the handlers that set attr_rows or current run after ata_of has created it.
int emu_ata_line(emu_ata_parse *p, emu_drive *drive, string_view word, string_view rest,
    string_view body, char *msg, size_t msglen)
{
	if (const ata_keyword *k = find_keyword(ata_keywords, word))
		return keyword_line(p, drive, *k, rest, msg, msglen);
	if (p->attr_rows) {
		// A row starts with its decimal ID. The whole @body is passed on, because emu_ata_attr_row
		// reads the ID again itself.
		if (!word.empty() && word.front() >= '0' && word.front() <= '9')
			return emu_ata_attr_row(drive->ata, body, msg, msglen);
		if (!word.empty() && emu_ata_table_heading(word, body))
			return 1;
		// Any other line, a blank one included, ends the table; rows after it are no longer read
		// as attributes.
		p->attr_rows = false;
	}
	hex_line hex;
	if (p->current != -1 && hex_line_of(body, &hex))
		return log_bytes(p, drive->ata, hex, msg, msglen);
	// A line that is not hex closes the page, so hex lines further down are not appended to it.
	p->current = -1;
	return 0;
}

// Checks what depends on several keywords, which may come in any order, and then fills in the
// INQUIRY strings. It therefore has to run after the last line; a drive without an ATA part passes
// untouched.
int emu_ata_finish(const emu_ata_parse *p, emu_drive *drive, char *msg, size_t msglen)
{
	emu_ata *ata = drive->ata;
	if (ata == nullptr)
		return 0;
	if (p->saw_vendor || p->saw_product)
		return fail_message(msg, msglen,
		    "an ATA drive reports vendor \"ATA\" and the product from \"ata-model\"");
	if (std::all_of(ata->model, ata->model + sizeof ata->model,
		[](char c) { return c == ' '; }))
		return fail_message(msg, msglen, "an ATA drive needs \"ata-model\"");
	// With both, smart_sector would answer SMART READ DATA from the raw sector and ignore the
	// rows' values.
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
	// Without "ata-firmware" the revision stays as it is, and identify() uses it as the firmware.
	// With it, "ABCD1234" gives "1234", and "AB12" padded with four spaces gives "AB12".
	if (ata->has_firmware) {
		const char *last = ata->firmware + 4;
		bool blank = std::all_of(last, last + 4, [](char c) { return c == ' '; });
		std::memcpy(drive->revision, blank ? ata->firmware : last, sizeof drive->revision);
	}
	return 0;
}

keyword_info emu_ata_keyword(size_t i)
{
	return keyword_at(ata_keywords, i);
}

// Does nothing harmful on a drive without an ATA part or on a second call, as free accepts null.
// Clearing the pointer also makes emu_ata_exec pass over the drive.
void emu_ata_free(emu_drive *drive)
{
	std::free(drive->ata);
	drive->ata = nullptr;
}

} // namespace libscsi
