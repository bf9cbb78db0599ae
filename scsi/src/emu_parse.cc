// SPDX-License-Identifier: MIT
// Emulated drives: drive descriptions parsed into the model that emu_drive.cc
// answers from.
#include "emu_drive.h"
#include "emu_ata.h"
#include "emu_hex.h"
#include "emu_keywords.h"
#include "emu_nvme.h"
#include "text_view.h"

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>

namespace libscsi {
namespace {

using std::string_view;

constexpr string_view utf8_bom = "\xEF\xBB\xBF";

// The pages' first allocation: most drives have a page or two of a few
// dozen bytes.
constexpr size_t first_page_room = 64;

class parser;
using scsi_keyword = keyword_row<int (parser::*)(string_view word, string_view arg)>;

class parser {
public:
	parser(const char *name, emu_drive *drive, char *err, size_t errlen)
	    : name_(name), drive_(drive), err_(err), errlen_(errlen)
	{
	}

	int run(string_view text)
	{
		std::memset(drive_->vendor, ' ', sizeof drive_->vendor);
		std::memset(drive_->product, ' ', sizeof drive_->product);
		std::memset(drive_->revision, ' ', sizeof drive_->revision);
		if (text.starts_with(utf8_bom))
			text.remove_prefix(utf8_bom.size());
		int rc = 0;
		while (rc == 0 && !text.empty()) {
			size_t nl = text.find('\n');
			string_view line = sub(text, 0, nl);
			text.remove_prefix(nl == string_view::npos ? text.size() : nl + 1);
			line_++;
			rc = parse_line(line);
		}
		if (rc == 0)
			rc = end_page();
		if (rc == 0 && drive_->nvme != nullptr) {
			rc = nvme_finish();
		} else {
			if (rc == 0 &&
			    emu_ata_finish(&ata_, drive_, ata_msg_, sizeof ata_msg_) != 0)
				rc = fail("%s", ata_msg_);
			// A drive without pages refuses every LOG SENSE, as an old
			// disk does.
			if (rc == 0 && !described_)
				rc = fail("no drive described: the file holds no keyword");
			if (rc == 0 && any_page_ && drive_->pages[0].len == 0 &&
			    !drive_->pages[0].refused)
				rc = derive_supported_pages();
		}
		if (rc == 0)
			fit_page_bytes();
		if (rc != 0)
			release();
		return rc;
	}

	// An ATA drive refuses vendor and product, and takes one of revision
	// and ata-firmware: its part learns which were given.
	int set_vendor(string_view word, string_view v)
	{
		ata_.saw_vendor = true;
		return set_string(word, v, drive_->vendor, sizeof drive_->vendor);
	}
	int set_product(string_view word, string_view v)
	{
		ata_.saw_product = true;
		return set_string(word, v, drive_->product, sizeof drive_->product);
	}
	int set_revision(string_view word, string_view v)
	{
		ata_.saw_revision = true;
		return set_string(word, v, drive_->revision, sizeof drive_->revision);
	}
	int set_serial(string_view word, string_view v);
	int begin_page(string_view, string_view arg) { return start_page(arg, false); }
	int refuse_page(string_view, string_view arg) { return start_page(arg, true); }

private:
	int parse_line(string_view raw);
	int other_drive_line(string_view word, string_view rest, string_view line);
	int nvme_finish();
	int keyword_line(const scsi_keyword &k, string_view arg);
	int data_line(string_view line);
	static int put_byte(void *self, uint8_t v);
	int grow_page_bytes();
	void fit_page_bytes();
	int set_string(string_view word, string_view value, char *field, size_t size,
	    size_t *lenp = nullptr);
	int start_page(string_view arg, bool refused);
	int end_page();
	int derive_supported_pages();
	__attribute__((format(printf, 2, 3))) int fail(const char *fmt, ...);
	void release() { emu_free(drive_); }

	const char *name_;
	emu_drive *drive_;
	char *err_;
	size_t errlen_;
	unsigned line_ = 0;
	int current_ = -1;
	size_t start_ = 0; // where the page being read starts in page_bytes
	size_t fill_ = 0;  // bytes of page_bytes in use
	size_t room_ = 0;  // and its allocated size
	bool any_page_ = false;
	uint64_t with_bytes_ = 0; // bit N: page N was described with bytes
	keywords_given given_ = {};
	// Set by the first recognised keyword: until then the file has not shown
	// that it is a description, and messages quote none of its text.
	bool described_ = false;
	bool scsi_seen_ = false; // a line described a SCSI (or ATA) drive
	emu_ata_parse ata_;
	char ata_msg_[160] = "";
};

// The keywords of a SCSI drive's description; those of ATA and NVMe drives
// are their parts' (emu_ata.h, emu_nvme.h). Bytes follow "page" until the
// next keyword; a page is described once, by "page" or "refuse".
constexpr scsi_keyword scsi_keywords[] = {
	{ .word = "vendor", .handle = &parser::set_vendor, .value = true, .once = true },
	{ .word = "product", .handle = &parser::set_product, .value = true, .once = true },
	{ .word = "revision", .handle = &parser::set_revision, .value = true, .once = true },
	{ .word = "serial", .handle = &parser::set_serial, .value = true, .once = true },
	{ .word = "page", .handle = &parser::begin_page, .value = true, .lines = true },
	{ .word = "refuse", .handle = &parser::refuse_page, .value = true },
};

// Every part of the format reads a line without its comment, split once
// into its first word and the rest.
int parser::parse_line(string_view raw)
{
	string_view line = trim(strip_comment(raw));
	if (line.empty())
		return 0;
	string_view word = first_word(line);
	string_view rest = trim(sub(line, word.size()));
	if (int rc = other_drive_line(word, rest, line); rc <= 0)
		return rc;
	if (const scsi_keyword *k = find_keyword(scsi_keywords, word))
		return keyword_line(*k, rest);
	return data_line(line);
}

// Offers a line to the NVMe (emu_nvme.h) and ATA (emu_ata.h) parts of the
// format: 0 when one of them took it, 1 when it is the SCSI part's.
int parser::other_drive_line(string_view word, string_view rest, string_view line)
{
	char why[emu_message_len];
	int nvme = emu_nvme_line(&drive_->nvme, word, rest, line, scsi_seen_, why, sizeof why);
	if (nvme < 0)
		return nvme == -2 ? -2 : fail("%s", why);
	if (nvme == 1) {
		described_ = true;
		return 0;
	}
	scsi_seen_ = true;
	int ata = emu_ata_line(&ata_, drive_, word, rest, line, ata_msg_, sizeof ata_msg_);
	if (ata < 0)
		return ata == -2 ? -2 : fail("%s", ata_msg_);
	if (ata == 0)
		return 1;
	described_ = true;
	return end_page();
}

int parser::nvme_finish()
{
	char why[emu_message_len];
	return emu_nvme_finish(drive_->nvme, why, sizeof why) != 0 ? fail("%s", why) : 0;
}

int parser::keyword_line(const scsi_keyword &k, string_view arg)
{
	described_ = true;
	char why[emu_message_len];
	if (take_keyword(&given_, scsi_keywords, k, arg, why, sizeof why) != 0)
		return fail("%s", why);
	// Every keyword ends the page whose bytes were read, as the ATA and NVMe
	// keywords do: bytes after "vendor" belong to no page.
	if (int rc = end_page(); rc != 0)
		return rc;
	return (this->*k.handle)(k.word, arg);
}

// SCSI pages take the bytes of each line in order; a "*" line cannot be
// expanded without placing bytes at their offsets, so it is refused.
int parser::data_line(string_view line)
{
	hex_line hex;
	if (!hex_line_of(line, &hex)) {
		char list[emu_message_len];
		if (!described_)
			return fail(
			    "not a drive description: expected a keyword (%s), hex bytes or a "
			    "comment",
			    list_keywords({ emu_scsi_keyword, emu_ata_keyword, emu_nvme_keyword },
				false, list, sizeof list));
		string_view first = first_word(line);
		return fail("unknown keyword \"%.*s\"", static_cast<int>(first.size()),
		    first.data());
	}
	if (current_ < 0 && any_page_)
		return fail("hex bytes outside a page (a keyword ends the page before it)");
	if (current_ < 0)
		return fail("hex bytes before the first \"page\"");
	if (hex.layout == hex_layout::repeat)
		return fail("\"*\" stands for repeated lines, which are not written out: dump with "
			    "\"hexdump -Cv\"");
	char why[160];
	int rc = hex_line_read(hex, &parser::put_byte, this, why, sizeof why);
	if (rc == -1)
		return fail("%s", why);
	if (rc == -2)
		return -2;
	return rc == 0 ? 0 : -1;
}

// A full page stops the reader with 1, told apart from its own -1 (whose
// reason is in the reader's buffer): the message is already in place; -2
// when memory runs out.
int parser::put_byte(void *self, uint8_t v)
{
	auto *p = static_cast<parser *>(self);
	if (p->fill_ - p->start_ >= emu_max_page_len) {
		p->fail("page 0x%02x: longer than %u bytes", static_cast<unsigned>(p->current_),
		    static_cast<unsigned>(emu_max_page_len));
		return 1;
	}
	if (p->fill_ >= p->room_ && p->grow_page_bytes() != 0)
		return -2;
	p->drive_->page_bytes[p->fill_++] = v;
	return 0;
}

// The page bytes grow by doubling from a small start, so that a page of a
// few bytes costs no 64 KiB allocation; -2 when memory runs out. Every byte
// takes a character of the text at least, so offsets of a description
// (read_description() takes at most 1 MiB) stay far within 32 bits.
int parser::grow_page_bytes()
{
	size_t room = room_ == 0 ? first_page_room : 2 * room_;
	if (room > UINT32_MAX)
		return -2;
	auto *grown = static_cast<uint8_t *>(std::realloc(drive_->page_bytes, room));
	if (grown == nullptr)
		return -2;
	drive_->page_bytes = grown;
	room_ = room;
	return 0;
}

// Shrinks the page bytes to their size once they have grown past their
// first allocation (a smaller one is left as it is).
void parser::fit_page_bytes()
{
	if (room_ > first_page_room && fill_ < room_)
		if (auto *shrunk = static_cast<uint8_t *>(std::realloc(drive_->page_bytes, fill_)))
			drive_->page_bytes = shrunk;
}

// Fills @field (@size bytes, padded with spaces) and the value's length in
// *@lenp by the one rule of text values (read_text_value()).
int parser::set_string(string_view word, string_view value, char *field, size_t size, size_t *lenp)
{
	size_t len = 0;
	char why[160];
	if (read_text_value(value, word, field, size, &len, why, sizeof why) != 0)
		return fail("%s", why);
	if (lenp != nullptr)
		*lenp = len;
	return 0;
}

// The serial number is kept as written: page 80h returns exactly it.
int parser::set_serial(string_view word, string_view value)
{
	size_t len = 0;
	if (int rc = set_string(word, value, drive_->serial, sizeof drive_->serial, &len); rc != 0)
		return rc;
	const int wlen = static_cast<int>(word.size());
	if (len == 0)
		return fail("%.*s: empty (a drive without a serial number has no \"%.*s\")", wlen,
		    word.data(), wlen, word.data());
	drive_->serial_len = len;
	return 0;
}

int parser::start_page(string_view arg, bool refused)
{
	unsigned code;
	if (!parse_number(arg, emu_log_pages - 1, &code))
		return fail("expected a page code from 0x00 to 0x3f, not \"%.*s\"",
		    static_cast<int>(arg.size()), arg.data());
	emu_page &page = drive_->pages[code];
	if (page.len != 0 || page.refused)
		return fail("page 0x%02x is described twice", code);
	if (refused) {
		page.refused = true;
		return 0;
	}
	current_ = static_cast<int>(code);
	any_page_ = true;
	start_ = fill_;
	return 0;
}

// Ends the page being read; a page needs at least its header.
int parser::end_page()
{
	if (current_ < 0)
		return 0;
	emu_page &page = drive_->pages[current_];
	int code = current_;
	current_ = -1;
	if (fill_ - start_ < 4)
		return fail("page 0x%02x: fewer than the 4 header bytes",
		    static_cast<unsigned>(code));
	page.offset = static_cast<uint32_t>(start_);
	page.len = static_cast<uint32_t>(fill_ - start_);
	with_bytes_ |= uint64_t{ 1 } << code;
	return 0;
}

// Page 0x00 lists the page itself and every page described with bytes.
int parser::derive_supported_pages()
{
	static_assert(emu_log_pages == 64, "with_bytes_ has a bit for each page code");
	uint8_t data[5 + emu_log_pages] = {};
	size_t n = 0;
	for (uint64_t codes = with_bytes_ & ~uint64_t{ 1 }; codes != 0; codes &= codes - 1)
		data[5 + n++] = static_cast<uint8_t>(std::countr_zero(codes));
	data[3] = static_cast<uint8_t>(1 + n);
	while (fill_ + 5 + n > room_)
		if (grow_page_bytes() != 0)
			return -2;
	std::memcpy(drive_->page_bytes + fill_, data, 5 + n);
	drive_->pages[0].offset = static_cast<uint32_t>(fill_);
	drive_->pages[0].len = static_cast<uint32_t>(5 + n);
	fill_ += 5 + n;
	return 0;
}

int parser::fail(const char *fmt, ...)
{
	int n = line_ > 0 ? std::snprintf(err_, errlen_, "%s:%u: ", name_, line_)
			  : std::snprintf(err_, errlen_, "%s: ", name_);
	if (n >= 0 && static_cast<size_t>(n) < errlen_) {
		va_list ap;
		va_start(ap, fmt);
		std::vsnprintf(err_ + n, errlen_ - static_cast<size_t>(n), fmt, ap);
		va_end(ap);
	}
	return -1;
}

} // namespace

keyword_info emu_scsi_keyword(size_t i)
{
	return keyword_at(scsi_keywords, i);
}

int emu_parse(const char *text, size_t len, const char *name, emu_drive *drive, char *err,
    size_t errlen)
{
	*drive = emu_drive{};
	if (errlen > 0)
		err[0] = '\0';
	parser p(name, drive, err, errlen);
	return p.run(string_view(text, len));
}

void emu_free(emu_drive *drive)
{
	std::free(drive->nvme);
	drive->nvme = nullptr;
	std::free(drive->page_bytes);
	drive->page_bytes = nullptr;
	std::memset(drive->pages, 0, sizeof drive->pages);
	emu_ata_free(drive);
}

} // namespace libscsi
