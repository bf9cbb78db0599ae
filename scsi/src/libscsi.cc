// SPDX-License-Identifier: MIT
// libscsi's core: handles and their error state, engine selection, targets
// and actions. Engines do the device work behind libscsi::engine_ops.
#include <algorithm>
#include <array>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <sys/stat.h>

#include "engine_nvme.h"
#include "libscsi_impl.h"
#include "scsi_cdb.h"
#include "scsi_reply.h"
#include "status_text.h"

namespace {

constexpr std::array<const libscsi::engine_ops *, 4> engines = { &libscsi::linux_engine,
	&libscsi::emulated_engine, &libscsi::nvme_engine, &libscsi::megaraid_engine };

constexpr uint32_t known_flags = LIBSCSI_AF_READ | LIBSCSI_AF_WRITE | LIBSCSI_AF_SILENT |
    LIBSCSI_AF_RQSENSE;

// The default engine: "megaraid:..." names a drive behind a MegaRAID
// controller (decided by the name alone, before any file system access), a
// regular file is a drive description, an NVMe node goes to the NVMe engine
// (which checks the node again once open), anything else to the Linux
// engine (which explains what it refuses).
const libscsi::engine_ops *default_engine(const char *target)
{
	if (libscsi::is_megaraid_target(target))
		return &libscsi::megaraid_engine;
	struct stat st;
	if (stat(target, &st) != 0)
		return &libscsi::linux_engine;
	if (S_ISREG(st.st_mode))
		return &libscsi::emulated_engine;
	if (libscsi::is_nvme_device(st))
		return &libscsi::nvme_engine;
	return &libscsi::linux_engine;
}

const libscsi::engine_ops *find_engine(std::string_view name)
{
	for (const auto *e : engines)
		if (name == e->name)
			return e;
	return nullptr;
}

// Copies the string @src into @dst, @size bytes, cut to fit and always
// ended, as snprintf() with "%s" does; without the formatter, since every
// handle and every command copies a text this way.
void copy_text(char *dst, size_t size, const char *src)
{
	const size_t n = strnlen(src, size - 1);
	std::memcpy(dst, src, n);
	dst[n] = '\0';
}

void clear_error(libscsi_hdl_t *hdl)
{
	hdl->err = LIBSCSI_ENONE;
	hdl->ending_pending = false;
	copy_text(hdl->msg, sizeof hdl->msg, "no error");
}

// Records on the handle, for its message only, how a command that
// completed with a status other than GOOD ended. The sense data is copied
// here, before it is dropped for an action that does not keep it; the text
// is made when libscsi_errmsg() asks for it.
void note_status(libscsi_action_t *ap)
{
	libscsi_hdl_t *hdl = ap->hdl;
	libscsi_ending &e = hdl->ending;
	e.opcode = ap->cdb[0];
	e.status = ap->status;
	e.senselen = std::min(ap->senselen, sizeof e.sense);
	std::memcpy(e.sense, ap->sense, e.senselen);
	copy_text(e.detail, sizeof e.detail, ap->detail);
	hdl->ending_pending = true;
}

// The text of a recorded ending, into the handle's message.
void describe_ending(libscsi_hdl_t *hdl)
{
	const libscsi_ending &e = hdl->ending;
	libscsi::describe_status(hdl->msg, sizeof hdl->msg, e.opcode, e.status, e.sense,
	    e.senselen);
	size_t len = std::strlen(hdl->msg);
	if (e.detail[0] != '\0' && len < sizeof hdl->msg)
		std::snprintf(hdl->msg + len, sizeof hdl->msg - len, ": %s", e.detail);
	hdl->ending_pending = false;
}

// Hands out one of an executed action's buffers: its address @buf, its size
// and the @len bytes the command left in it; each out-parameter may be null.
int hand_out(const libscsi_action_t *ap, uint8_t *buf, size_t size, size_t len, uint8_t **bufp,
    size_t *sizep, size_t *lenp)
{
	if (!ap->done)
		return libscsi::set_error(ap->hdl, LIBSCSI_ENOTDONE,
		    "the action has not been executed");
	if (bufp != nullptr)
		*bufp = buf;
	if (sizep != nullptr)
		*sizep = size;
	if (lenp != nullptr)
		*lenp = len;
	return 0;
}

} // namespace

void libscsi::take_reply(libscsi_action_t *ap, const scsi_reply &r)
{
	ap->status = r.status;
	ap->transferred = r.transferred;
	ap->senselen = std::min(r.sense_len, sizeof ap->sense);
	std::memcpy(ap->sense, r.sense, ap->senselen);
	copy_text(ap->detail, sizeof ap->detail, r.detail);
}

int libscsi::set_error(libscsi_hdl_t *hdl, libscsi_errno_t err, const char *fmt, ...)
{
	hdl->err = err;
	hdl->ending_pending = false;
	va_list ap;
	va_start(ap, fmt);
	std::vsnprintf(hdl->msg, sizeof hdl->msg, fmt, ap);
	va_end(ap);
	return -1;
}

const char *libscsi::os_error_text(int errnum, char *buf, size_t size)
{
	// GNU strerror_r may return a static text instead of filling buf.
	return strerror_r(errnum, buf, size);
}

int libscsi::os_failure(libscsi_hdl_t *hdl, const char *what, const char *target, int errnum)
{
	char text[128];
	return set_error(hdl, LIBSCSI_ESYS, "%s %s: %s", what, target,
	    os_error_text(errnum, text, sizeof text));
}

libscsi_hdl_t *libscsi_init(unsigned int version, libscsi_errno_t *errp)
{
	if (version != LIBSCSI_VERSION) {
		if (errp != nullptr)
			*errp = LIBSCSI_EVERSION;
		return nullptr;
	}
	auto *hdl = static_cast<libscsi_hdl_t *>(std::malloc(sizeof(libscsi_hdl_t)));
	if (hdl == nullptr) {
		if (errp != nullptr)
			*errp = LIBSCSI_ENOMEM;
		return nullptr;
	}
	clear_error(hdl);
	return hdl;
}

void libscsi_fini(libscsi_hdl_t *hdl)
{
	std::free(hdl);
}

libscsi_errno_t libscsi_errno(libscsi_hdl_t *hdl)
{
	return hdl != nullptr ? hdl->err : LIBSCSI_EINVAL;
}

const char *libscsi_errmsg(libscsi_hdl_t *hdl)
{
	if (hdl == nullptr)
		return "no handle";
	if (hdl->ending_pending)
		describe_ending(hdl);
	return hdl->msg;
}

libscsi_target_t *libscsi_open(libscsi_hdl_t *hdl, const char *engine, const char *target)
{
	if (hdl == nullptr)
		return nullptr;
	if (target == nullptr) {
		libscsi::set_error(hdl, LIBSCSI_EINVAL, "no target given");
		return nullptr;
	}
	const libscsi::engine_ops *ops = engine != nullptr ? find_engine(engine)
							   : default_engine(target);
	if (ops == nullptr) {
		libscsi::set_error(hdl, LIBSCSI_ENOENGINE, "no engine named \"%s\"", engine);
		return nullptr;
	}
	auto *tp = static_cast<libscsi_target_t *>(std::malloc(sizeof(libscsi_target_t)));
	if (tp == nullptr) {
		libscsi::set_error(hdl, LIBSCSI_ENOMEM, "cannot allocate a target for %s", target);
		return nullptr;
	}
	void *state = nullptr;
	if (ops->open(hdl, target, &state) != 0) {
		std::free(tp);
		return nullptr;
	}
	*tp = libscsi_target_t{ hdl, ops, state };
	return tp;
}

void libscsi_close(libscsi_hdl_t *hdl, libscsi_target_t *tp)
{
	(void)hdl;
	if (tp == nullptr)
		return;
	tp->ops->close(tp->state);
	std::free(tp);
}

libscsi_action_t *libscsi_action_alloc(libscsi_hdl_t *hdl, uint8_t opcode, uint32_t flags,
    void *buf, size_t len)
{
	if (hdl == nullptr)
		return nullptr;
	size_t cdblen = libscsi::cdb_length(opcode);
	if (cdblen == 0) {
		libscsi::set_error(hdl, LIBSCSI_EINVAL,
		    "operation code 0x%02x: its group has no fixed command length",
		    static_cast<unsigned>(opcode));
		return nullptr;
	}
	if ((flags & ~known_flags) != 0) {
		libscsi::set_error(hdl, LIBSCSI_EINVAL, "unknown action flags 0x%08x",
		    static_cast<unsigned>(flags & ~known_flags));
		return nullptr;
	}
	uint32_t direction = flags & (LIBSCSI_AF_READ | LIBSCSI_AF_WRITE);
	if (direction == (LIBSCSI_AF_READ | LIBSCSI_AF_WRITE)) {
		libscsi::set_error(hdl, LIBSCSI_EINVAL, "an action moves data one way only");
		return nullptr;
	}
	if (len > 0 && (buf == nullptr || direction == 0)) {
		libscsi::set_error(hdl, LIBSCSI_EINVAL,
		    "a data buffer needs an address and LIBSCSI_AF_READ or LIBSCSI_AF_WRITE");
		return nullptr;
	}
	// The pass-through counts transfer lengths in an int.
	if (len > INT_MAX) {
		libscsi::set_error(hdl, LIBSCSI_EINVAL, "a data buffer of %zu bytes is too long",
		    len);
		return nullptr;
	}
	// malloc() and a clearing rather than calloc(): glibc's calloc()
	// bypasses the per-thread cache, and a caller allocates an action per
	// command.
	auto *ap = static_cast<libscsi_action_t *>(std::malloc(sizeof(libscsi_action_t)));
	if (ap == nullptr) {
		libscsi::set_error(hdl, LIBSCSI_ENOMEM, "cannot allocate an action");
		return nullptr;
	}
	*ap = libscsi_action_t{};
	ap->hdl = hdl;
	ap->flags = flags;
	ap->buf = static_cast<uint8_t *>(buf);
	ap->len = len;
	ap->cdb[0] = opcode;
	ap->cdblen = cdblen;
	return ap;
}

void libscsi_action_free(libscsi_action_t *ap)
{
	std::free(ap);
}

uint8_t *libscsi_action_get_cdb(const libscsi_action_t *ap)
{
	return ap != nullptr ? const_cast<libscsi_action_t *>(ap)->cdb : nullptr;
}

size_t libscsi_action_get_cdblen(const libscsi_action_t *ap)
{
	return ap != nullptr ? ap->cdblen : 0;
}

int libscsi_exec(libscsi_action_t *ap, libscsi_target_t *tp)
{
	if (ap == nullptr)
		return -1;
	ap->done = false;
	ap->status = 0;
	ap->transferred = 0;
	ap->senselen = 0;
	ap->detail[0] = '\0';
	if (tp == nullptr)
		return libscsi::set_error(ap->hdl, LIBSCSI_EINVAL, "no target given");
	if (tp->hdl != ap->hdl)
		return libscsi::set_error(ap->hdl, LIBSCSI_EINVAL,
		    "the action and the target belong to different handles");
	if (tp->ops->exec(ap->hdl, tp->state, ap) != 0)
		return -1;
	// Whatever an engine reports, the results stay inside the buffers.
	if (ap->transferred > ap->len)
		ap->transferred = ap->len;
	if (ap->senselen > sizeof ap->sense)
		ap->senselen = sizeof ap->sense;
	if (ap->status != SAM4_STATUS_GOOD)
		note_status(ap);
	if ((ap->flags & LIBSCSI_AF_RQSENSE) == 0)
		ap->senselen = 0;
	ap->done = true;
	return 0;
}

sam4_status_t libscsi_action_get_status(const libscsi_action_t *ap)
{
	if (ap == nullptr || !ap->done)
		return SAM4_STATUS_TASK_ABORTED;
	return static_cast<sam4_status_t>(ap->status);
}

int libscsi_action_get_buffer(const libscsi_action_t *ap, uint8_t **bufp, size_t *sizep,
    size_t *lenp)
{
	if (ap == nullptr)
		return -1;
	return hand_out(ap, ap->buf, ap->len, ap->transferred, bufp, sizep, lenp);
}

int libscsi_action_get_sense(const libscsi_action_t *ap, uint8_t **bufp, size_t *sizep,
    size_t *lenp)
{
	if (ap == nullptr)
		return -1;
	if ((ap->flags & LIBSCSI_AF_RQSENSE) == 0)
		return libscsi::set_error(ap->hdl, LIBSCSI_EINVAL,
		    "the action was allocated without LIBSCSI_AF_RQSENSE");
	return hand_out(ap, const_cast<uint8_t *>(ap->sense), sizeof ap->sense, ap->senselen, bufp,
	    sizep, lenp);
}
