/* SPDX-License-Identifier: MIT */
/*
 * The interface between libscsi and its NVMe engine, a module of its own
 * (libscsi-nvme.so, installed beside libscsi.so.1) that libscsi loads on the
 * first NVMe target, so that only NVMe targets pay for libnvme and what it
 * pulls in. The module exports one record, resolved by name.
 */
#ifndef LIBSCSI_NVME_MODULE_H
#define LIBSCSI_NVME_MODULE_H

#include <cstddef>
#include <cstdint>

#include "libscsi.h"
#include "nvme_translate.h"

namespace libscsi {

/* The module's file name, looked up in the directory libscsi.so.1 was loaded from. */
constexpr const char *nvme_module_file = "libscsi-nvme.so";
/* The exported record's name. */
constexpr const char *nvme_module_symbol = "libscsi_nvme_module";
/* Bumped whenever the record changes; libscsi refuses a module of another. */
constexpr uint32_t nvme_module_version = 2;

/*
 * A module's operations. A failing operation returns the reason (never
 * LIBSCSI_ENONE) and leaves a one-line text in @err (@errlen bytes).
 */
struct nvme_module {
	uint32_t version; /* nvme_module_version */
	/* Reads the controller's identity through the open descriptor @fd (which stays
	 * the caller's and must outlive the state); stores the engine's state in *statep. */
	libscsi_errno_t (*open)(int fd, void **statep, char *err, size_t errlen);
	void (*close)(void *state);
	/* Answers one command; an NVMe status fills @r as CHECK CONDITION. Fails only when
	 * the command could not be sent (LIBSCSI_ESYS) or memory runs out. */
	libscsi_errno_t (*exec)(void *state, const uint8_t *cdb, size_t cdblen, uint8_t *buf,
	    size_t buflen, scsi_reply *r, char *err, size_t errlen);
};

} // namespace libscsi

#endif
