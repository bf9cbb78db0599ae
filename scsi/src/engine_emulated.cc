// SPDX-License-Identifier: MIT
// The emulated engine: a drive described in a text file answers commands.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "emu_drive.h"
#include "emu_megaraid.h"
#include "emu_nvme.h"
#include "libscsi_impl.h"

namespace {

// Descriptions are short texts; a larger file is surely something else.
constexpr off_t max_description_size = 1 << 20;

} // namespace

// The type is decided on the opened descriptor, and opening does not wait:
// a FIFO or a device put in place of the file is refused instead of
// blocking the caller.
int libscsi::read_description(libscsi_hdl_t *hdl, const char *target, char **textp, size_t *lenp)
{
	int fd = open(target, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
	if (fd < 0)
		return libscsi::os_failure(hdl, "cannot open", target, errno);
	struct stat st;
	if (fstat(fd, &st) != 0) {
		int err = errno;
		close(fd);
		return libscsi::os_failure(hdl, "cannot examine", target, err);
	}
	if (!S_ISREG(st.st_mode) || st.st_size > max_description_size) {
		close(fd);
		return libscsi::set_error(hdl, LIBSCSI_EDESC,
		    "%s: not a drive description (a regular file of at most %d bytes)", target,
		    static_cast<int>(max_description_size));
	}
	size_t size = static_cast<size_t>(st.st_size);
	auto *text = static_cast<char *>(std::malloc(size + 1));
	if (text == nullptr) {
		close(fd);
		return libscsi::set_error(hdl, LIBSCSI_ENOMEM, "cannot allocate %s", target);
	}
	size_t len = 0;
	while (len < size) {
		ssize_t n = read(fd, text + len, size - len);
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0) {
			int err = errno;
			std::free(text);
			close(fd);
			return libscsi::os_failure(hdl, "cannot read", target, err);
		}
		if (n == 0)
			break; // the file shrank; parse what is there
		len += static_cast<size_t>(n);
	}
	close(fd);
	*textp = text;
	*lenp = len;
	return 0;
}

namespace {

int emulated_open(libscsi_hdl_t *hdl, const char *target, void **statep)
{
	char *text = nullptr;
	size_t len = 0;
	if (libscsi::read_description(hdl, target, &text, &len) != 0)
		return -1;
	if (libscsi::emu_is_controller(text, len)) {
		std::free(text);
		return libscsi::set_error(hdl, LIBSCSI_EDESC,
		    "%s: a MegaRAID controller description: its drives are megaraid:%s:N", target,
		    target);
	}
	auto *drive = static_cast<libscsi::emu_drive *>(std::malloc(sizeof(libscsi::emu_drive)));
	if (drive == nullptr) {
		std::free(text);
		return libscsi::set_error(hdl, LIBSCSI_ENOMEM, "cannot allocate a drive for %s",
		    target);
	}
	char err[256];
	int rc = libscsi::emu_parse(text, len, target, drive, err, sizeof err);
	std::free(text);
	if (rc != 0) {
		std::free(drive);
		if (rc == -2)
			return libscsi::set_error(hdl, LIBSCSI_ENOMEM, "cannot allocate the pages of %s",
			    target);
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
	libscsi::emu_result r;
	size_t room = (ap->flags & LIBSCSI_AF_READ) != 0 ? ap->len : 0;
	const auto *drive = static_cast<const libscsi::emu_drive *>(state);
	// An NVMe drive's answers also carry the text of an NVMe status.
	if (drive->nvme != nullptr) {
		libscsi::nvme_result nr;
		libscsi::emu_nvme_exec(drive->nvme, ap->cdb, ap->cdblen, ap->buf, room, &nr);
		libscsi::take_result(ap, nr);
		return 0;
	}
	libscsi::emu_exec(drive, ap->cdb, ap->cdblen, ap->buf, room, &r);
	ap->status = r.status;
	ap->transferred = r.transferred;
	ap->senselen = std::min(r.sense_len, sizeof ap->sense);
	std::memcpy(ap->sense, r.sense, ap->senselen);
	return 0;
}

} // namespace

const libscsi::engine_ops libscsi::emulated_engine = {
	"emulated",
	emulated_open,
	emulated_close,
	emulated_exec,
};
