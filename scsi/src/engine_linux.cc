// SPDX-License-Identifier: MIT
// The Linux engine: SCSI pass-through devices through libsgutils2's sg_pt.
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <scsi/sg_pt.h>

#include "fd_guard.h"
#include "libscsi_impl.h"

namespace {

// Long enough for a drive that is busy with background work.
constexpr int command_timeout_s = 60;

struct linux_target {
	int fd;
	struct sg_pt_base *pt; // reused for every command on the target
};

// Block devices of the SCSI disk (sd) and CD-ROM (sr) drivers take SCSI
// commands; their majors are fixed by the kernel.
bool is_scsi_block_major(unsigned major)
{
	return major == 8 || (major >= 65 && major <= 71) || (major >= 128 && major <= 135) ||
	    major == 11;
}

int refuse(libscsi_hdl_t *hdl, const char *target, const char *what)
{
	return libscsi::set_error(hdl, LIBSCSI_ENOTSUP, "%s: %s", target, what);
}

// libsgutils2 learns the majors of the bsg and NVMe character devices on
// the first open and keeps them in unsynchronised globals, which opening
// and examining a descriptor read and write; so that opens on different
// handles stay independent, its open path runs under one lock (nothing
// next to the cost of an open). Commands run without it, on a target an
// open has set up.
pthread_mutex_t sg_pt_open_lock = PTHREAD_MUTEX_INITIALIZER;

int open_locked(libscsi_hdl_t *hdl, const char *target, void **statep)
{
	// Read-only is enough for the data-in commands the library's callers
	// send, and the kernel filters the rest by capability anyway. Opening
	// does not wait (a FIFO would block forever), the descriptor stays out
	// of the caller's child processes, and the type is decided on the
	// descriptor, so that nothing can be swapped in between.
	libscsi::fd_guard fd(
	    scsi_pt_open_flags(target, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0),
	    scsi_pt_close_device);
	if (fd.get() < 0)
		return libscsi::os_failure(hdl, "cannot open", target, -fd.get());
	struct stat st;
	if (fstat(fd.get(), &st) != 0)
		return libscsi::os_failure(hdl, "cannot examine", target, errno);
	const char *refusal = nullptr;
	if (S_ISREG(st.st_mode))
		refusal = "a regular file, not a SCSI device";
	else if (S_ISBLK(st.st_mode) && !is_scsi_block_major(major(st.st_rdev)))
		refusal = "a block device that is not SCSI";
	else if (!S_ISBLK(st.st_mode) && !S_ISCHR(st.st_mode))
		refusal = "not a device node";
	if (refusal != nullptr)
		return refuse(hdl, target, refusal);
	if (S_ISCHR(st.st_mode)) {
		int kind = check_pt_file_handle(fd.get(), target, 0);
		if (kind != 1 && kind != 2) {
			if (kind < 0)
				return libscsi::os_failure(hdl, "cannot examine", target, -kind);
			return refuse(hdl, target,
			    kind == 3 ? "an NVMe device, not SCSI"
				      : "a character device that is not SCSI");
		}
	}

	struct sg_pt_base *pt = construct_scsi_pt_obj_with_fd(fd.get(), 0);
	if (pt == nullptr)
		return libscsi::set_error(hdl, LIBSCSI_ENOMEM,
		    "cannot allocate a pass-through object for %s", target);
	if (int err = get_scsi_pt_os_err(pt); err != 0) {
		destruct_scsi_pt_obj(pt);
		return libscsi::os_failure(hdl, "cannot use", target, err);
	}
	auto *lt = static_cast<linux_target *>(std::malloc(sizeof(linux_target)));
	if (lt == nullptr) {
		destruct_scsi_pt_obj(pt);
		return libscsi::set_error(hdl, LIBSCSI_ENOMEM, "cannot allocate a target for %s",
		    target);
	}
	*lt = linux_target{ fd.release(), pt };
	*statep = lt;
	return 0;
}

int linux_open(libscsi_hdl_t *hdl, const char *target, void **statep)
{
	pthread_mutex_lock(&sg_pt_open_lock);
	int rc = open_locked(hdl, target, statep);
	pthread_mutex_unlock(&sg_pt_open_lock);
	return rc;
}

void linux_close(void *state)
{
	auto *lt = static_cast<linux_target *>(state);
	destruct_scsi_pt_obj(lt->pt);
	scsi_pt_close_device(lt->fd);
	std::free(lt);
}

// The transport's text is several lines; the handle's message is one.
int transport_failure(libscsi_hdl_t *hdl, const struct sg_pt_base *pt)
{
	char text[256] = "";
	get_scsi_pt_transport_err_str(pt, sizeof text, text);
	size_t end = 0;
	for (size_t i = 0; text[i] != '\0'; i++) {
		if (text[i] == '\n')
			text[i] = ' ';
		if (text[i] != ' ')
			end = i + 1;
	}
	text[end] = '\0';
	return libscsi::set_error(hdl, LIBSCSI_ETRANSPORT, "transport error 0x%x: %s",
	    static_cast<unsigned>(get_scsi_pt_transport_err(pt)), end > 0 ? text : "no details");
}

int linux_exec(libscsi_hdl_t *hdl, void *state, libscsi_action_t *ap)
{
	auto *lt = static_cast<linux_target *>(state);
	struct sg_pt_base *pt = lt->pt;
	char text[128];

	clear_scsi_pt_obj(pt);
	set_scsi_pt_cdb(pt, ap->cdb, static_cast<int>(ap->cdblen));
	set_scsi_pt_sense(pt, ap->sense, static_cast<int>(sizeof ap->sense));
	int len = static_cast<int>(ap->len);
	if (len > 0 && (ap->flags & LIBSCSI_AF_READ) != 0)
		set_scsi_pt_data_in(pt, ap->buf, len);
	else if (len > 0)
		set_scsi_pt_data_out(pt, ap->buf, len);

	int rc = do_scsi_pt(pt, lt->fd, command_timeout_s, 0);
	if (rc < 0)
		return libscsi::set_error(hdl, LIBSCSI_ESYS, "cannot send the command: %s",
		    libscsi::os_error_text(-rc, text, sizeof text));
	switch (rc) {
	case SCSI_PT_DO_START_OK:
		break;
	case SCSI_PT_DO_TIMEOUT:
		return libscsi::set_error(hdl, LIBSCSI_ETRANSPORT,
		    "the command timed out after %d s", command_timeout_s);
	case SCSI_PT_DO_BAD_PARAMS:
		return libscsi::set_error(hdl, LIBSCSI_EINVAL,
		    "the pass-through refused the command's parameters");
	case SCSI_PT_DO_NOT_SUPPORTED:
		return libscsi::set_error(hdl, LIBSCSI_ENOTSUP,
		    "the pass-through does not support the command");
	default:
		return libscsi::set_error(hdl, LIBSCSI_ETRANSPORT,
		    "the pass-through failed (code %d)", rc);
	}

	switch (get_scsi_pt_result_category(pt)) {
	case SCSI_PT_RESULT_OS_ERR:
		return libscsi::set_error(hdl, LIBSCSI_ESYS, "the command failed: %s",
		    libscsi::os_error_text(get_scsi_pt_os_err(pt), text, sizeof text));
	case SCSI_PT_RESULT_TRANSPORT_ERR:
		return transport_failure(hdl, pt);
	default:
		break; // completed: GOOD, another status, or sense data
	}

	// A status byte with bit 7 set is reserved; the status enumeration has none.
	int status = get_scsi_pt_status_response(pt);
	if (status < 0 || status > 0x7F)
		return libscsi::set_error(hdl, LIBSCSI_ETRANSPORT,
		    "the device returned no valid status (%d)", status);

	// The residual says how much of the buffer the device did not fill;
	// a value outside the buffer is clamped to it.
	int resid = get_scsi_pt_resid(pt);
	if (resid <= 0)
		ap->transferred = ap->len;
	else if (static_cast<size_t>(resid) >= ap->len)
		ap->transferred = 0;
	else
		ap->transferred = ap->len - static_cast<size_t>(resid);
	int senselen = get_scsi_pt_sense_len(pt);
	ap->senselen = senselen > 0 ? static_cast<size_t>(senselen) : 0;
	ap->status = static_cast<uint8_t>(status);
	return 0;
}

} // namespace

const libscsi::engine_ops libscsi::linux_engine = {
	"linux",
	linux_open,
	linux_close,
	linux_exec,
};
