/* SPDX-License-Identifier: MIT */
/* libscsi's internal records and the operations table every engine fills. */
#ifndef LIBSCSI_IMPL_H
#define LIBSCSI_IMPL_H

#include <cstddef>
#include <cstdint>
#include <span>

#include "libscsi.h"

/* How a command that completed with a status other than GOOD ended, kept
 * until its text is asked for: most callers read the status and never the
 * text, and naming the sense costs more than the command. */
struct libscsi_ending {
	uint8_t opcode;
	uint8_t status;
	uint8_t sense[252];
	size_t senselen;
	char detail[80];
};

struct libscsi_hdl {
	libscsi_errno_t err; /* reason of the most recent failure */
	char msg[512];	     /* its text; "no error" before any */
	bool ending_pending; /* msg is to describe ending instead */
	struct libscsi_ending ending;
};

struct libscsi_action {
	libscsi_hdl_t *hdl; /* receives the action's failures */
	uint32_t flags;	    /* LIBSCSI_AF_* */
	uint8_t *buf;	    /* caller's data buffer */
	size_t len;	    /* its length */
	uint8_t cdb[16];
	size_t cdblen;	    /* 6, 10, 12 or 16 */
	bool done;	    /* executed to completion; the results are valid */
	uint8_t status;	    /* engine: SCSI status */
	size_t transferred; /* engine: data bytes moved, at most len */
	uint8_t sense[252]; /* engine: sense data (the longest SPC allows) */
	size_t senselen;    /* engine: sense bytes in sense */
	char detail[80];    /* engine: what else the device said, e.g. an NVMe
			       status; or empty */
};

namespace libscsi {

/*
 * An engine: how targets of one kind are opened, closed and given commands.
 * open() stores the engine's per-target state in *statep and returns 0, or
 * sets the handle's error and returns -1 with nothing left allocated.
 * exec() runs the action's command; when the command completed, whatever its
 * status, it fills the action's status, transferred and sense fields and
 * returns 0; otherwise it sets the handle's error and returns -1.
 */
struct engine_ops {
	const char *name;
	int (*open)(libscsi_hdl_t *hdl, const char *target, void **statep);
	void (*close)(void *state);
	int (*exec)(libscsi_hdl_t *hdl, void *state, libscsi_action_t *ap);
};

extern const engine_ops linux_engine;
extern const engine_ops emulated_engine;
extern const engine_ops nvme_engine;
extern const engine_ops megaraid_engine;

struct scsi_reply;

/* Whether @target names a MegaRAID controller or a drive behind one ("megaraid:..."). */
bool is_megaraid_target(const char *target);

/*
 * Where the megaraid engine finds the driver: the library's table holds the
 * system's paths and ioctl(); tests open targets with tables of their own.
 */
struct megaraid_system {
	const char *node;	  /* the driver's character device */
	const char *proc_devices; /* the kernel's list of device majors */
	const char *sysfs;	  /* the sysfs root */
	int (*ioctl)(int fd, unsigned long request, void *arg); /* 0, or -1 and errno */
};

/* The megaraid engine's open() over @sys. */
int megaraid_open_with(libscsi_hdl_t *hdl, const char *target, const megaraid_system &sys,
    void **statep);

/*
 * Reads the whole drive description at @target (a regular file of at most
 * 1 MiB, opened without waiting) into a new buffer *@textp of *@lenp bytes,
 * released with free(); or sets the handle's error and returns -1. A file
 * that fits in @scratch with a byte to spare is read there instead, *@textp
 * then being @scratch's data, which is not freed.
 */
int read_description(libscsi_hdl_t *hdl, const char *target, char **textp, size_t *lenp,
    std::span<char> scratch = {});

/* Stores an answered command's outcome (scsi_reply.h) in the action. */
void take_reply(libscsi_action_t *ap, const scsi_reply &r);

/* Records a failure on @hdl; always returns -1, so "return set_error(...)". */
int set_error(libscsi_hdl_t *hdl, libscsi_errno_t err, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));

/* The operating system's text for an error number, in @buf. */
const char *os_error_text(int errnum, char *buf, size_t size);

/* Records an operating-system failure as "WHAT TARGET: error text" (LIBSCSI_ESYS);
 * returns -1. */
int os_failure(libscsi_hdl_t *hdl, const char *what, const char *target, int errnum);

} // namespace libscsi

struct libscsi_target {
	libscsi_hdl_t *hdl;
	const libscsi::engine_ops *ops;
	void *state; /* the engine's */
};

#endif /* LIBSCSI_IMPL_H */
