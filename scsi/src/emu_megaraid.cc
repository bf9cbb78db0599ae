// SPDX-License-Identifier: MIT
// Emulated MegaRAID controllers: parsing controller descriptions and
// answering firmware pass-through packets from their drives.
#include "emu_megaraid.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "emu_drive.h"
#include "emu_keywords.h"
#include "libscsi_impl.h"
#include "scsi_reply.h"
#include "text_view.h"

namespace libscsi {

// Parses a controller description line by line, through a table of keyword handlers, into this
// struct, and then answers packets from it. Opening reads the controller's file and at most one
// drive file, so the two arrays differ: one marks every id named and feeds the PD list, the other
// holds the single drive loaded and serves pass-through frames. Both start out false and null
// because the struct comes from calloc. In a submitted packet, a driver refusal is the return
// value, while a firmware refusal is a status byte in the frame with a return of 0.
struct emu_controller {
	bool described[mfi::max_pd];	/* by physical drive id: the description names it */
	emu_drive *drives[mfi::max_pd]; /* by id: the drive loaded; null for every other */
};

namespace {

using std::string_view;

// The first line that is neither empty nor a comment.
string_view first_line(string_view text)
{
	while (!text.empty()) {
		size_t nl = text.find('\n');
		string_view line = trim(strip_comment(sub(text, 0, nl)));
		if (!line.empty())
			return line;
		// A last line without a newline must end the loop: npos + 1 wraps to 0 and would yield the
		// same text again for ever.
		text = nl == string_view::npos ? string_view() : sub(text, nl + 1);
	}
	return {};
}

class controller_parser;
using controller_keyword =
    keyword_row<int (controller_parser::*)(string_view word, string_view rest)>;

class controller_parser {
public:
	controller_parser(libscsi_hdl_t *hdl, const char *path, int load, emu_controller *c)
	    : hdl_(hdl), path_(path), load_(load), c_(c)
	{
	}

	int run(string_view text);
	// Nothing is left to do here: run() has checked that this keyword comes first and alone, and
	// take_keyword() refuses a second one. The row still needs a handler to call.
	int start(string_view, string_view) { return 0; }

	int add_drive(string_view, string_view rest)
	{
		// Only the id is split off, so the file name may hold spaces: "drive 5 my disk.txt" gives
		// id 5 and "my disk.txt".
		string_view id_text = next_token(&rest);
		string_view file = trim(rest);
		unsigned id = 0;
		if (!parse_number(id_text, mfi::max_pd - 1, &id))
			return fail(LIBSCSI_EDESC,
			    "drive: expected an id from 0 to 255, not \"%.*s\"",
			    static_cast<int>(id_text.size()), id_text.data());
		if (file.empty())
			return fail(LIBSCSI_EDESC, "drive %u: expected the file of its description",
			    id);
		if (c_->described[id])
			return fail(LIBSCSI_EDESC, "drive %u is described twice", id);
		// Marked before the test for the wanted drive, so that the PD list and the check for
		// duplicates cover every drive line. The file of a drive that is not wanted is never
		// opened, and errors in it stay unnoticed.
		c_->described[id] = true;
		if (static_cast<int>(id) != load_)
			return 0;
		// A relative file name is relative to the controller description.
		char path[4096];
		const char *slash = std::strrchr(path_, '/');
		// The length of the directory part, its slash included: for "/etc/ctl/a.desc" the slash is
		// at 8, so 9 characters, "/etc/ctl/", go before the file name.
		int dir = file.front() == '/' || slash == nullptr
		    ? 0
		    : static_cast<int>(slash - path_ + 1);
		int n = std::snprintf(path, sizeof path, "%.*s%.*s", dir, path_,
		    static_cast<int>(file.size()), file.data());
		// snprintf returns the length it needed, so a cut path is refused here instead of naming
		// some other file.
		if (n < 0 || static_cast<size_t>(n) >= sizeof path)
			return fail(LIBSCSI_EDESC, "drive %u: the path is too long", id);
		char *text = nullptr;
		size_t len = 0;
		if (read_description(hdl_, path, &text, &len) != 0)
			return fail(libscsi_errno(hdl_), "drive %u: %s", id, copy_message());
		if (emu_is_controller(text, len)) {
			std::free(text);
			return fail(LIBSCSI_EDESC, "drive %u: %s is a controller description", id,
			    path);
		}
		// Uninitialised memory is enough, as emu_parse() assigns a fresh emu_drive before it reads
		// anything.
		auto *drive = static_cast<emu_drive *>(std::malloc(sizeof(emu_drive)));
		if (drive == nullptr) {
			std::free(text);
			return fail(LIBSCSI_ENOMEM, "cannot allocate drive %u", id);
		}
		char err[emu_message_len];
		int rc = emu_parse(text, len, path, drive, err, sizeof err);
		std::free(text);
		if (rc != 0) {
			// A failed emu_parse() has already released what the drive held, so only the struct
			// itself is left to free. Its -2 comes without a message; for other failures the
			// message already names the drive's file, which is why it bypasses fail() and the
			// controller's path.
			std::free(drive);
			if (rc == -2)
				return fail(LIBSCSI_ENOMEM, "cannot allocate the pages of drive %u",
				    id);
			return set_error(hdl_, LIBSCSI_EDESC, "%s", err);
		}
		// From here the controller owns the drive, and emu_controller_free() releases it even when
		// a later line fails.
		c_->drives[id] = drive;
		return 0;
	}

private:
	// The handle's message, kept before a new one replaces it.
	const char *copy_message()
	{
		std::snprintf(saved_, sizeof saved_, "%s", libscsi_errmsg(hdl_));
		return saved_;
	}

	__attribute__((format(printf, 3, 4))) int fail(libscsi_errno_t err, const char *fmt, ...)
	{
		char what[512];
		va_list ap;
		va_start(ap, fmt);
		std::vsnprintf(what, sizeof what, fmt, ap);
		va_end(ap);
		// Still 0 when the text was empty and run() never read a line; the message then carries
		// the path alone.
		if (line_ == 0)
			return set_error(hdl_, err, "%s: %s", path_, what);
		return set_error(hdl_, err, "%s:%u: %s", path_, line_, what);
	}

	libscsi_hdl_t *hdl_;
	const char *path_;
	int load_; // the drive whose description is read; -1: none
	emu_controller *c_;
	unsigned line_ = 0;
	keywords_given given_ = {};
	char saved_[512] = "";
};

// The keywords of a controller description: the first starts it, alone on
// its line, and each drive line names one physical drive.
constexpr controller_keyword controller_keywords[] = {
	{ .word = "megaraid-controller", .handle = &controller_parser::start, .once = true },
	{ .word = "drive", .handle = &controller_parser::add_drive, .value = true },
};
// Taken from the first row, so the starting keyword must stay first in the table.
constexpr string_view start_keyword = controller_keywords[0].word;

int controller_parser::run(string_view text)
{
	bool started = false;
	while (!text.empty()) {
		size_t nl = text.find('\n');
		string_view raw = sub(text, 0, nl);
		text = nl == string_view::npos ? string_view() : sub(text, nl + 1);
		// Blank and comment lines count too, so that messages give the line's place in the file.
		line_++;
		string_view line = trim(strip_comment(raw));
		if (line.empty())
			continue;
		string_view word = first_word(line);
		string_view rest = trim(sub(line, word.size()));
		const controller_keyword *k = find_keyword(controller_keywords, word);
		// Until the keyword shows what the file is, none of it is quoted.
		if (!started && (k == nullptr || k->word != start_keyword || !rest.empty()))
			return fail(LIBSCSI_EDESC,
			    "not a controller description: expected \"%.*s\"",
			    static_cast<int>(start_keyword.size()), start_keyword.data());
		started = true;
		if (k == nullptr)
			return fail(LIBSCSI_EDESC,
			    "unknown keyword \"%.*s\" (expected \"drive ID FILE\")",
			    static_cast<int>(word.size()), word.data());
		char why[160];
		if (take_keyword(&given_, controller_keywords, *k, rest, why, sizeof why) != 0)
			return fail(LIBSCSI_EDESC, "%s", why);
		if ((this->*k->handle)(k->word, rest) != 0)
			return -1;
	}
	// Reached when the text is empty or holds nothing but blank lines and comments.
	if (!started)
		return fail(LIBSCSI_EDESC, "not a controller description: expected \"%.*s\"",
		    static_cast<int>(start_keyword.size()), start_keyword.data());
	return 0;
}

// The PD list: every described drive, a disk (SCSI device type 0) each.
void pd_list(const emu_controller *c, uint8_t *buf, size_t room)
{
	uint8_t entry[mfi::pd_address_len];
	size_t count = 0, at = mfi::pd_list_header;
	for (unsigned id = 0; id < mfi::max_pd; id++) {
		if (!c->described[id])
			continue;
		std::memset(entry, 0, sizeof entry);
		mfi::put_le16(entry + mfi::pd_address_device_id, static_cast<uint16_t>(id));
		mfi::put_le16(entry + 2, 0xFFFF); // no enclosure
		// Entries are cut at the end of the buffer, but the size and count go on growing: with two
		// drives and room for the header and one entry, the header still reports two and the full
		// length.
		for (size_t i = 0; i < sizeof entry && at + i < room; i++)
			buf[at + i] = entry[i];
		at += sizeof entry;
		count++;
	}
	uint8_t header[mfi::pd_list_header];
	mfi::put_le32(header, static_cast<uint32_t>(at));
	mfi::put_le32(header + 4, static_cast<uint32_t>(count));
	std::memcpy(buf, header, std::min(room, sizeof header));
}

} // namespace

bool emu_is_controller(const char *text, size_t len)
{
	// Looks at the first word only, so a starting keyword with text after it counts as a
	// controller here and is then refused by run().
	string_view line = first_line(string_view(text, len));
	return first_word(line) == start_keyword;
}

keyword_info emu_controller_keyword(size_t i)
{
	return keyword_at(controller_keywords, i);
}

int emu_controller_open(libscsi_hdl_t *hdl, const char *path, int drive, emu_controller **out)
{
	char *text = nullptr;
	size_t len = 0;
	if (read_description(hdl, path, &text, &len) != 0)
		return -1;
	auto *c = static_cast<emu_controller *>(std::calloc(1, sizeof(emu_controller)));
	if (c == nullptr) {
		std::free(text);
		return set_error(hdl, LIBSCSI_ENOMEM, "cannot allocate a controller for %s", path);
	}
	controller_parser p(hdl, path, drive, c);
	int rc = p.run(string_view(text, len));
	std::free(text);
	if (rc != 0) {
		emu_controller_free(c);
		return -1;
	}
	*out = c;
	return 0;
}

void emu_controller_free(emu_controller *c)
{
	if (c == nullptr)
		return;
	// emu_free() releases what a drive holds but not the struct, which add_drive() allocated
	// separately.
	for (auto *d : c->drives) {
		if (d != nullptr)
			emu_free(d);
		std::free(d);
	}
	std::free(c);
}

int emu_controller_submit(emu_controller *c, mfi::ioc_packet *ioc)
{
	// What the driver refuses before the frame reaches the firmware.
	if (ioc->sge_count > mfi::max_sge || ioc->sgl_off > sizeof ioc->frame - 16 ||
	    (ioc->sense_len > 0 && ioc->sense_off > sizeof ioc->frame - 8))
		return EINVAL;
	uint8_t *f = ioc->frame;
	uint8_t *buf = ioc->sge_count > 0 ? static_cast<uint8_t *>(ioc->sgl[0].iov_base) : nullptr;
	size_t room = ioc->sge_count > 0 ? ioc->sgl[0].iov_len : 0;
	// Only the first segment is used, up to the smaller of its length and the frame's transfer
	// length. Without a segment the room is 0, which keeps the null buffer from being written.
	room = std::min<size_t>(room, mfi::get_le32(f + mfi::hdr_data_xfer_len));

	if (f[mfi::hdr_cmd] == mfi::cmd_dcmd) {
		if (mfi::get_le32(f + mfi::dcmd_opcode) != mfi::dcmd_pd_list_query ||
		    f[mfi::dcmd_mbox] != mfi::pd_query_type_all) {
			f[mfi::hdr_cmd_status] = mfi::stat_invalid_dcmd;
			return 0;
		}
		pd_list(c, buf, room);
		f[mfi::hdr_cmd_status] = mfi::stat_ok;
		return 0;
	}
	if (f[mfi::hdr_cmd] != mfi::cmd_pd_scsi_io) {
		f[mfi::hdr_cmd_status] = mfi::stat_invalid_cmd;
		return 0;
	}
	size_t cdblen = f[mfi::hdr_cdb_len];
	if (cdblen < 6 || cdblen > 16) {
		f[mfi::hdr_cmd_status] = mfi::stat_invalid_parameter;
		return 0;
	}
	// The target id is a full byte, so the array needs an entry for each value up to 255. A drive
	// that is described but not loaded is null here as well.
	const emu_drive *drive = c->drives[f[mfi::hdr_target_id]];
	if (drive == nullptr || f[mfi::hdr_lun] != 0) {
		f[mfi::hdr_cmd_status] = mfi::stat_device_not_found;
		return 0;
	}
	bool read = (mfi::get_le16(f + mfi::hdr_flags) & mfi::flag_dir_read) != 0;
	scsi_reply r;
	// Without the read flag the drive gets no buffer, and the packet's data is not passed on.
	emu_exec(drive, f + mfi::pthru_cdb, cdblen, read ? buf : nullptr, read ? room : 0, &r);
	if (r.status == status_good) {
		f[mfi::hdr_cmd_status] = mfi::stat_ok;
		return 0;
	}
	// Like the driver: the sense buffer goes back, the SCSI status does not.
	f[mfi::hdr_cmd_status] = mfi::stat_scsi_done_with_error;
	if (r.status == status_check_condition && ioc->sense_len > 0) {
		uint8_t *sense = nullptr;
		// The frame holds the address of the caller's sense buffer at an offset that need not be
		// aligned, hence the copy. The check at the top keeps these bytes inside the frame.
		std::memcpy(&sense, f + ioc->sense_off, sizeof sense);
		// The shortest of three lengths wins: 18 sense bytes with limits of 96 in the packet and
		// 32 in the frame copy 18; a frame limit of 8 copies 8.
		size_t n = std::min({ r.sense_len, static_cast<size_t>(ioc->sense_len),
		    static_cast<size_t>(f[mfi::hdr_sense_len]) });
		if (sense != nullptr)
			std::memcpy(sense, r.sense, n);
	}
	return 0;
}

} // namespace libscsi
