// SPDX-License-Identifier: MIT
// The NVMe engine, built as the module libscsi-nvme.so: admin commands through
// libnvme, answers through the NVMe translation.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// libnvme's subsystem headers leave C linkage to its umbrella header.
extern "C" {
#include <nvme/ioctl.h>
}

#include "nvme_module.h"

namespace {

using libscsi::scsi_reply;

struct nvme_target {
	int fd;
	libscsi::nvme_identity id;
};

libscsi_errno_t os_failure(const char *what, int errnum, char *err, size_t errlen)
{
	char text[128];
	// GNU strerror_r may return a static text instead of filling text.
	std::snprintf(err, errlen, "%s failed: %s", what, strerror_r(errnum, text, sizeof text));
	return LIBSCSI_ESYS;
}

libscsi_errno_t nvme_open(int fd, void **statep, char *err, size_t errlen)
{
	// Identify data is 4 KiB: too large for the stack of a caller's thread
	// to take for granted, and read once per target.
	auto *data = static_cast<nvme_id_ctrl *>(std::malloc(sizeof(nvme_id_ctrl)));
	if (data == nullptr) {
		std::snprintf(err, errlen, "cannot allocate the Identify Controller data");
		return LIBSCSI_ENOMEM;
	}
	int rc = nvme_identify_ctrl(fd, data);
	if (rc != 0) {
		std::free(data);
		if (rc < 0)
			return os_failure("Identify Controller", errno, err, errlen);
		std::snprintf(err, errlen, "Identify Controller ended with NVMe status 0x%04x (%s)",
		    static_cast<unsigned>(rc), libscsi::nvme_status_text(rc));
		return LIBSCSI_ENOTSUP;
	}
	auto *nt = static_cast<nvme_target *>(std::malloc(sizeof(nvme_target)));
	if (nt == nullptr) {
		std::free(data);
		std::snprintf(err, errlen, "cannot allocate an NVMe target");
		return LIBSCSI_ENOMEM;
	}
	nt->fd = fd;
	libscsi::nvme_identity_from(reinterpret_cast<const uint8_t *>(data), sizeof *data, &nt->id);
	std::free(data);
	*statep = nt;
	return LIBSCSI_ENONE;
}

void nvme_close(void *state)
{
	std::free(state);
}

libscsi_errno_t nvme_exec(void *state, const uint8_t *cdb, size_t cdblen, uint8_t *buf,
    size_t buflen, scsi_reply *r, char *err, size_t errlen)
{
	auto *nt = static_cast<nvme_target *>(state);
	if (!libscsi::nvme_needs_smart_log(cdb, cdblen)) {
		libscsi::nvme_translate(&nt->id, nullptr, cdb, cdblen, buf, buflen, r);
		return LIBSCSI_ENONE;
	}
	// Read afresh for every command: the values are the controller's current ones.
	nvme_smart_log smart;
	static_assert(sizeof smart == libscsi::nvme_smart_log_len);
	int rc = nvme_get_log_smart(nt->fd, NVME_NSID_ALL, false, &smart);
	if (rc < 0)
		return os_failure("Get Log Page (SMART / Health Information)", errno, err, errlen);
	if (rc > 0) {
		libscsi::nvme_status_result(rc, r);
		return LIBSCSI_ENONE;
	}
	libscsi::nvme_translate(&nt->id, reinterpret_cast<const uint8_t *>(&smart), cdb, cdblen,
	    buf, buflen, r);
	return LIBSCSI_ENONE;
}

} // namespace

extern "C" __attribute__((visibility("default"))) const libscsi::nvme_module libscsi_nvme_module = {
	libscsi::nvme_module_version,
	nvme_open,
	nvme_close,
	nvme_exec,
};
