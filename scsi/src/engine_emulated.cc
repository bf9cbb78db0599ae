// SPDX-License-Identifier: MIT
// The emulated engine: a drive described in a text file answers commands.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "emu_drive.h"
#include "emu_megaraid.h"
#include "fd_guard.h"
#include "libscsi_impl.h"
#include "scsi_reply.h"

namespace {

// Descriptions are short texts; a larger file is surely something else.
constexpr off_t max_description_size = 1 << 20;

} // namespace

// The type is decided on the opened descriptor, and opening does not wait:
// a FIFO or a device put in place of the file is refused instead of
// blocking the caller.
int libscsi::read_description(libscsi_hdl_t *hdl, const char *target, char **textp, size_t *lenp,
    std::span<char> scratch)
{
	libscsi::fd_guard fd(open(target, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
	if (fd.get() < 0)
		return libscsi::os_failure(hdl, "cannot open", target, errno);
	struct stat st;
	if (fstat(fd.get(), &st) != 0)
		return libscsi::os_failure(hdl, "cannot examine", target, errno);
	if (!S_ISREG(st.st_mode) || st.st_size > max_description_size)
		return libscsi::set_error(hdl, LIBSCSI_EDESC,
		    "%s: not a drive description (a regular file of at most %d bytes)", target,
		    static_cast<int>(max_description_size));
	size_t size = static_cast<size_t>(st.st_size);
	const bool owned = size + 1 > scratch.size();
	auto *text = owned ? static_cast<char *>(std::malloc(size + 1)) : scratch.data();
	if (text == nullptr)
		return libscsi::set_error(hdl, LIBSCSI_ENOMEM, "cannot allocate %s", target);
	size_t len = 0;
	while (len < size) {
		ssize_t n = read(fd.get(), text + len, size - len);
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0) {
			int err = errno;
			if (owned)
				std::free(text);
			return libscsi::os_failure(hdl, "cannot read", target, err);
		}
		if (n == 0)
			break; // the file shrank; parse what is there
		len += static_cast<size_t>(n);
	}
	*textp = text;
	*lenp = len;
	return 0;
}

namespace {

// Most descriptions are a few hundred bytes: they are read into the stack,
// a larger one into the heap.
constexpr size_t scratch_size = 4096;

struct description_text {
	char scratch[scratch_size];
	char *text = nullptr;
	~description_text()
	{
		if (text != scratch)
			std::free(text);
	}
};

int emulated_open(libscsi_hdl_t *hdl, const char *target, void **statep)
{
	description_text d;
	size_t len = 0;
	if (libscsi::read_description(hdl, target, &d.text, &len, d.scratch) != 0)
		return -1;
	const char *text = d.text;
	if (libscsi::emu_is_controller(text, len))
		return libscsi::set_error(hdl, LIBSCSI_EDESC,
		    "%s: a MegaRAID controller description: its drives are megaraid:%s:N", target,
		    target);
	auto *drive = static_cast<libscsi::emu_drive *>(std::malloc(sizeof(libscsi::emu_drive)));
	if (drive == nullptr)
		return libscsi::set_error(hdl, LIBSCSI_ENOMEM, "cannot allocate a drive for %s",
		    target);
	char err[libscsi::emu_message_len];
	int rc = libscsi::emu_parse(text, len, target, drive, err, sizeof err);
	if (rc != 0) {
		std::free(drive);
		if (rc == -2)
			return libscsi::set_error(hdl, LIBSCSI_ENOMEM,
			    "cannot allocate the pages of %s", target);
		return libscsi::set_error(hdl, LIBSCSI_EDESC, "%s", err);
	}
	*statep = drive;
	return 0;
}

void emulated_close(void *state)
{
	auto *drive = static_cast<libscsi::emu_drive *>(state);
	libscsi::emu_free(drive);
	std::free(drive);
}

int emulated_exec(libscsi_hdl_t *hdl, void *state, libscsi_action_t *ap)
{
	(void)hdl;
	libscsi::scsi_reply r;
	size_t room = (ap->flags & LIBSCSI_AF_READ) != 0 ? ap->len : 0;
	libscsi::emu_exec(static_cast<const libscsi::emu_drive *>(state), ap->cdb, ap->cdblen,
	    ap->buf, room, &r);
	libscsi::take_reply(ap, r);
	return 0;
}

} // namespace

const libscsi::engine_ops libscsi::emulated_engine = {
	"emulated",
	emulated_open,
	emulated_close,
	emulated_exec,
};
