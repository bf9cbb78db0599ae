// SPDX-License-Identifier: MIT
// Emulated drives: parsing drive descriptions and answering commands from them.
#include "emu_drive.h"
#include "emu_ata.h"
#include "emu_nvme.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace libscsi {
namespace {

using std::string_view;

constexpr uint8_t op_test_unit_ready = 0x00;
constexpr uint8_t op_inquiry = 0x12;
constexpr uint8_t op_log_sense = 0x4D;

constexpr uint8_t status_good = 0x00;
constexpr uint8_t status_check_condition = 0x02;
constexpr uint8_t key_illegal_request = 0x05;
constexpr uint8_t asc_invalid_opcode = 0x20;
constexpr uint8_t asc_invalid_field_in_cdb = 0x24;

constexpr size_t inquiry_len = 36;
constexpr size_t dump_hex_first = 11, dump_hex_end = 59; // hex field of a libssd dump line

bool is_space(char c)
{
	return c == ' ' || c == '\t' || c == '\r';
}

string_view trim(string_view s)
{
	while (!s.empty() && is_space(s.front()))
		s.remove_prefix(1);
	while (!s.empty() && is_space(s.back()))
		s.remove_suffix(1);
	return s;
}

int hex_digit(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	return -1;
}

bool is_hex(string_view s)
{
	return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return hex_digit(c) >= 0; });
}

// A number: 0x-prefixed hex or decimal, at most @max.
bool parse_number(string_view s, unsigned max, unsigned *out)
{
	unsigned v = 0;
	int base = 10;
	if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
		s.remove_prefix(2);
		base = 16;
	}
	if (s.empty())
		return false;
	for (char c : s) {
		int d = hex_digit(c);
		if (d < 0 || d >= base)
			return false;
		v = v * static_cast<unsigned>(base) + static_cast<unsigned>(d);
		if (v > max)
			return false;
	}
	*out = v;
	return true;
}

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
		int rc = 0;
		while (rc == 0 && !text.empty()) {
			size_t nl = text.find('\n');
			string_view line = text.substr(0, nl);
			text.remove_prefix(nl == string_view::npos ? text.size() : nl + 1);
			line_++;
			rc = parse_line(line);
		}
		if (rc == 0)
			rc = end_page();
		if (rc == 0 && drive_->nvme != nullptr) {
			rc = nvme_finish();
		} else {
			if (rc == 0 && emu_ata_finish(&ata_, drive_, ata_msg_, sizeof ata_msg_) != 0)
				rc = fail("%s", ata_msg_);
			if (rc == 0 && !any_page_ && drive_->ata == nullptr)
				rc = fail("no log page: a drive needs at least one \"page\"");
			if (rc == 0 && any_page_ && drive_->pages[0].data == nullptr &&
			    !drive_->pages[0].refused)
				rc = derive_supported_pages();
		}
		if (rc != 0)
			release();
		return rc;
	}

private:
	int parse_line(string_view line)
	{
		size_t hash = line.find('#');
		if (hash != string_view::npos)
			line = line.substr(0, hash);
		string_view body = trim(line);
		if (body.empty())
			return 0;
		size_t sp = 0;
		while (sp < body.size() && !is_space(body[sp]))
			sp++;
		string_view word = body.substr(0, sp);
		string_view rest = trim(body.substr(sp));

		if (int rc = nvme_line(word, rest, body); rc <= 0)
			return rc;
		scsi_seen_ = true;
		int ata = emu_ata_line(&ata_, drive_, word, rest, body, ata_msg_, sizeof ata_msg_);
		if (ata == 1)
			return end_page();
		if (ata < 0)
			return ata == -2 ? -2 : fail("%s", ata_msg_);
		if (word == "vendor")
			return set_string(rest, drive_->vendor, sizeof drive_->vendor, "vendor");
		if (word == "product")
			return set_string(rest, drive_->product, sizeof drive_->product, "product");
		if (word == "revision")
			return set_string(rest, drive_->revision, sizeof drive_->revision, "revision");
		if (word == "page" || word == "refuse") {
			int rc = end_page();
			if (rc != 0)
				return rc;
			return start_page(rest, word == "refuse");
		}
		return data_line(line);
	}

	int set_string(string_view value, char *field, size_t size, const char *what)
	{
		if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
			value = value.substr(1, value.size() - 2);
		else if (value.find('"') != string_view::npos)
			return fail("%s: a quoted value ends in a double quote", what);
		if (value.size() > size)
			return fail("%s: longer than %u characters", what, static_cast<unsigned>(size));
		for (char c : value)
			if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
				return fail("%s: only printable ASCII characters", what);
		std::memset(field, ' ', size);
		std::memcpy(field, value.data(), value.size());
		return 0;
	}

	int start_page(string_view arg, bool refused)
	{
		unsigned code;
		if (!parse_number(arg, emu_log_pages - 1, &code))
			return fail("expected a page code from 0x00 to 0x3f, not \"%.*s\"",
			    static_cast<int>(arg.size()), arg.data());
		emu_page &page = drive_->pages[code];
		if (page.data != nullptr || page.refused)
			return fail("page 0x%02x is described twice", code);
		if (refused) {
			page.refused = true;
			return 0;
		}
		current_ = static_cast<int>(code);
		any_page_ = true;
		fill_ = 0;
		page.data = static_cast<uint8_t *>(std::malloc(emu_max_page_len));
		if (page.data == nullptr)
			return -2;
		return 0;
	}

	// Shrinks the page being read to its size; a page needs at least its header.
	int end_page()
	{
		if (current_ < 0)
			return 0;
		emu_page &page = drive_->pages[current_];
		int code = current_;
		current_ = -1;
		if (fill_ < 4)
			return fail("page 0x%02x: fewer than the 4 header bytes", static_cast<unsigned>(code));
		if (auto *shrunk = static_cast<uint8_t *>(std::realloc(page.data, fill_)))
			page.data = shrunk;
		page.len = fill_;
		return 0;
	}

	int data_line(string_view line)
	{
		string_view body = trim(line);
		size_t end = 0;
		while (end < body.size() && !is_space(body[end]) && body[end] != '-')
			end++;
		string_view first = body.substr(0, end);
		bool dump_line = body.size() > dump_hex_first && body.substr(0, 2) == "0x" &&
		    is_hex(body.substr(2, 8)) && body[10] == ' ';
		bool colon_offset = first.size() > 1 && first.back() == ':' &&
		    is_hex(first.substr(0, first.size() - 1));
		if (!dump_line && !colon_offset && !is_hex(first))
			return fail("unknown keyword \"%.*s\"", static_cast<int>(first.size()),
			    first.data());
		if (current_ < 0)
			return fail("hex bytes before the first \"page\"");

		// A line of libssd's own dump: offset, hex field at fixed columns, characters.
		if (dump_line)
			return bytes(body.substr(dump_hex_first,
			    std::min(body.size(), dump_hex_end) - dump_hex_first), false, 16);

		// An offset column ends in ':' or stands apart by three or more spaces;
		// after one, a character column may follow a gap of three or more spaces.
		size_t gap = 0;
		while (end + gap < body.size() && is_space(body[end + gap]))
			gap++;
		if (colon_offset || (gap >= 3 && end + gap < body.size()))
			return bytes(body.substr(end), true, 16);
		return bytes(body, false, SIZE_MAX);
	}

	// Reads hex byte tokens ("-" also separates them); @lenient stops at the
	// first other token or a wide gap instead of failing.
	int bytes(string_view s, bool lenient, size_t most)
	{
		size_t taken = 0, i = 0;
		while (i < s.size() && taken < most) {
			size_t gap = 0;
			while (i < s.size() && (is_space(s[i]) || s[i] == '-')) {
				gap = s[i] == '-' ? 0 : gap + 1;
				i++;
			}
			if (i >= s.size() || (lenient && taken > 0 && gap >= 3))
				break;
			size_t j = i;
			while (j < s.size() && !is_space(s[j]) && s[j] != '-')
				j++;
			string_view tok = s.substr(i, j - i);
			i = j;
			if (tok.size() > 2 || !is_hex(tok)) {
				if (lenient)
					break;
				return fail("not a hex byte: \"%.*s\"", static_cast<int>(tok.size()),
				    tok.data());
			}
			if (fill_ >= emu_max_page_len)
				return fail("page 0x%02x: longer than %u bytes",
				    static_cast<unsigned>(current_), static_cast<unsigned>(emu_max_page_len));
			unsigned v = static_cast<unsigned>(hex_digit(tok[0]));
			if (tok.size() == 2)
				v = v * 16 + static_cast<unsigned>(hex_digit(tok[1]));
			drive_->pages[current_].data[fill_++] = static_cast<uint8_t>(v);
			taken++;
		}
		return 0;
	}

	// Page 0x00 lists the page itself and every page described with bytes.
	int derive_supported_pages()
	{
		size_t n = 0;
		for (size_t code = 1; code < emu_log_pages; code++)
			if (drive_->pages[code].data != nullptr)
				n++;
		auto *data = static_cast<uint8_t *>(std::calloc(4 + 1 + n, 1));
		if (data == nullptr)
			return -2;
		data[3] = static_cast<uint8_t>(1 + n);
		size_t at = 5;
		for (size_t code = 1; code < emu_log_pages; code++)
			if (drive_->pages[code].data != nullptr)
				data[at++] = static_cast<uint8_t>(code);
		drive_->pages[0].data = data;
		drive_->pages[0].len = at;
		return 0;
	}

	// An NVMe drive's lines (emu_nvme.cc); 1 for a line that is not one.
	int nvme_line(string_view word, string_view rest, string_view body)
	{
		char why[256];
		int rc = emu_nvme_line(&drive_->nvme, word, rest, body, scsi_seen_, why, sizeof why);
		return rc == -1 ? fail("%s", why) : rc;
	}

	int nvme_finish()
	{
		char why[256];
		return emu_nvme_finish(drive_->nvme, why, sizeof why) != 0 ? fail("%s", why) : 0;
	}

	__attribute__((format(printf, 2, 3))) int fail(const char *fmt, ...)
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

	void release() { emu_free(drive_); }

	const char *name_;
	emu_drive *drive_;
	char *err_;
	size_t errlen_;
	unsigned line_ = 0;
	int current_ = -1;
	size_t fill_ = 0;
	bool any_page_ = false;
	bool scsi_seen_ = false;	// a line described a SCSI drive
	emu_ata_parse ata_;
	char ata_msg_[160] = "";
};

void check_condition(emu_result *r, uint8_t asc)
{
	r->status = status_check_condition;
	std::memset(r->sense, 0, sizeof r->sense);
	r->sense[0] = 0x70;			// current error, fixed format
	r->sense[2] = key_illegal_request;
	r->sense[7] = emu_sense_len - 8;	// additional sense length
	r->sense[12] = asc;
	r->sense_len = emu_sense_len;
}

void transfer(emu_result *r, const uint8_t *data, size_t len, size_t alloc, uint8_t *buf,
    size_t buflen)
{
	size_t n = std::min({ len, alloc, buflen });
	if (n > 0)
		std::memcpy(buf, data, n);
	r->transferred = n;
}

} // namespace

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
	for (auto &page : drive->pages) {
		std::free(page.data);
		page = emu_page{};
	}
	emu_ata_free(drive);
}

void emu_exec(const emu_drive *drive, const uint8_t *cdb, size_t cdblen, uint8_t *buf,
    size_t buflen, emu_result *r)
{
	*r = emu_result{};
	r->status = status_good;
	if (drive->nvme != nullptr) {
		nvme_result nr;
		emu_nvme_exec(drive->nvme, cdb, cdblen, buf, buflen, &nr);
		r->status = nr.status;
		r->transferred = nr.transferred;
		r->sense_len = std::min(nr.sense_len, sizeof r->sense);
		std::memcpy(r->sense, nr.sense, r->sense_len);
		return;
	}
	if (emu_ata_exec(drive, cdb, cdblen, buf, buflen, r))
		return;
	switch (cdb[0]) {
	case op_test_unit_ready:
		return;
	case op_inquiry: {
		// Only standard data; vital product data pages are not emulated.
		if (cdblen < 6 || (cdb[1] & 0x01) != 0 || cdb[2] != 0)
			return check_condition(r, asc_invalid_field_in_cdb);
		uint8_t data[inquiry_len] = {};
		data[2] = 0x06;				// SPC-4
		data[3] = 0x02;				// response data format
		data[4] = inquiry_len - 5;		// additional length
		std::memcpy(data + 8, drive->vendor, sizeof drive->vendor);
		std::memcpy(data + 16, drive->product, sizeof drive->product);
		std::memcpy(data + 32, drive->revision, sizeof drive->revision);
		size_t alloc = static_cast<size_t>(cdb[3]) << 8 | cdb[4];
		return transfer(r, data, sizeof data, alloc, buf, buflen);
	}
	case op_log_sense: {
		const emu_page &page = drive->pages[cdb[2] & 0x3F];
		if (cdblen < 10 || page.data == nullptr)
			return check_condition(r, asc_invalid_field_in_cdb);
		size_t alloc = static_cast<size_t>(cdb[7]) << 8 | cdb[8];
		return transfer(r, page.data, page.len, alloc, buf, buflen);
	}
	default:
		return check_condition(r, asc_invalid_opcode);
	}
}

} // namespace libscsi
