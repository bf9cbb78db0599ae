// SPDX-License-Identifier: MIT
// The sg_pt stand-in: reports a set outcome, records the engine's calls.
#include "sg_pt_standin.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>

// Plays the part of the sg_pt library for one command at a time, with results fixed in advance. A
// test calls set() with an outcome, runs the engine, and reads recorded(). The setters store the
// engine's buffers in the single object, do_scsi_pt() fills them from the outcome, and the get_*
// functions then report the outcome's other fields. Order is not enforced: calls are counted and
// their arguments kept for the test to judge.
struct sg_pt_base {
	uint8_t *sense;
	int sense_max;
	uint8_t *din;
	int din_len;
};

namespace sg_pt_standin {
namespace {

struct state {
	outcome out;
	record rec;
	sg_pt_base obj; // the one object; no allocation in the stand-in
};

state &st()
{
	static state s;
	return s;
}

} // namespace

void set(outcome o)
{
	record &r = st().rec;
	// The open, close, construct and destruct counts and the descriptor span several outcomes, so
	// that a test can check their balance at the end; the other fields start afresh.
	record counts{};
	counts.opens = r.opens;
	counts.closes = r.closes;
	counts.constructs = r.constructs;
	counts.destructs = r.destructs;
	counts.open_fd = r.open_fd;
	r = counts;
	st().out = std::move(o);
}

void reset()
{
	st() = state{};
}

const record &recorded()
{
	return st().rec;
}

} // namespace sg_pt_standin

using sg_pt_standin::st;

extern "C" {

// Opens the path for real, but with O_PATH: the engine can examine the
// descriptor with fstat, and no device behind it is opened or waited for.
int scsi_pt_open_flags(const char *device_name, int flags, int)
{
	auto &s = st();
	s.rec.opens++;
	s.rec.open_path = device_name;
	s.rec.open_flags = flags;
	// Of the caller's flags only O_CLOEXEC reaches the real open(); the full set is kept in
	// open_flags.
	int fd = s.out.open_result < 0 ? s.out.open_result
				       : open(device_name, O_PATH | (flags & O_CLOEXEC));
	// A missing path, for example, gives -ENOENT, which is -2 on Linux.
	if (fd < 0 && s.out.open_result == 0)
		fd = -errno;
	if (fd < 0)
		s.rec.closes++; // nothing to close: count it as balanced
	s.rec.open_fd = fd;
	return fd;
}

int scsi_pt_close_device(int fd)
{
	st().rec.closes++;
	return close(fd) == 0 ? 0 : -errno;
}

int check_pt_file_handle(int, const char *, int)
{
	return st().out.kind;
}

struct sg_pt_base *construct_scsi_pt_obj_with_fd(int dev_fd, int)
{
	auto &s = st();
	s.rec.construct_fd = dev_fd;
	if (s.out.construct_fails)
		return nullptr;
	s.rec.constructs++;
	// A second construct wipes the first one's buffers, as both share this object.
	s.obj = sg_pt_base{};
	return &s.obj;
}

void destruct_scsi_pt_obj(struct sg_pt_base *)
{
	st().rec.destructs++;
}

void clear_scsi_pt_obj(struct sg_pt_base *objp)
{
	*objp = sg_pt_base{};
}

void set_scsi_pt_cdb(struct sg_pt_base *, const uint8_t *cdb, int cdb_len)
{
	// The command is copied, while the data pointers below are only noted: their buffers must
	// still exist when a test reads through them.
	st().rec.cdb.assign(cdb, cdb + cdb_len);
}

void set_scsi_pt_sense(struct sg_pt_base *objp, uint8_t *sense, int max_sense_len)
{
	objp->sense = sense;
	objp->sense_max = max_sense_len;
	st().rec.sense_max = max_sense_len;
}

void set_scsi_pt_data_in(struct sg_pt_base *objp, uint8_t *dxferp, int dxfer_ilen)
{
	objp->din = dxferp;
	objp->din_len = dxfer_ilen;
	st().rec.din = dxferp;
	st().rec.din_len = dxfer_ilen;
}

void set_scsi_pt_data_out(struct sg_pt_base *, const uint8_t *dxferp, int dxfer_olen)
{
	st().rec.dout = dxferp;
	st().rec.dout_len = dxfer_olen;
}

int do_scsi_pt(struct sg_pt_base *objp, int fd, int timeout_secs, int)
{
	auto &s = st();
	s.rec.commands++;
	s.rec.do_fd = fd;
	s.rec.timeout_s = timeout_secs;
	const auto &o = s.out;
	// A nonzero result returns before the copies, leaving the engine's buffers as they were.
	if (o.do_result != 0)
		return o.do_result;
	// Copies no more than the engine made room for: 96 scripted bytes into a 36-byte buffer write
	// 36.
	if (!o.data_in.empty() && objp->din != nullptr)
		std::memcpy(objp->din, o.data_in.data(),
		    std::min(o.data_in.size(), static_cast<size_t>(objp->din_len)));
	if (!o.sense.empty() && objp->sense != nullptr)
		std::memcpy(objp->sense, o.sense.data(),
		    std::min(o.sense.size(), static_cast<size_t>(objp->sense_max)));
	return 0;
}

int get_scsi_pt_result_category(const struct sg_pt_base *)
{
	return st().out.category;
}

int get_scsi_pt_os_err(const struct sg_pt_base *)
{
	const auto &s = st();
	// Until a command has run since the last set(), the error reported is the one meant for
	// construction.
	return s.rec.commands == 0 ? s.out.construct_os_err : s.out.os_err;
}

int get_scsi_pt_transport_err(const struct sg_pt_base *)
{
	return st().out.transport_err;
}

char *get_scsi_pt_transport_err_str(const struct sg_pt_base *, int max_b_len, char *b)
{
	// Cuts a long text to fit with its terminator: a size of 8 keeps 7 characters.
	std::snprintf(b, static_cast<size_t>(max_b_len), "%s", st().out.transport_text.c_str());
	return b;
}

int get_scsi_pt_status_response(const struct sg_pt_base *)
{
	return st().out.status;
}

int get_scsi_pt_resid(const struct sg_pt_base *)
{
	return st().out.resid;
}

int get_scsi_pt_sense_len(const struct sg_pt_base *)
{
	const auto &o = st().out;
	// A negative sense_len means the real size, so 18 scripted bytes report 18; zero or more
	// overrides it, even with a length the bytes do not match.
	return o.sense_len >= 0 ? o.sense_len : static_cast<int>(o.sense.size());
}

} // extern "C"
