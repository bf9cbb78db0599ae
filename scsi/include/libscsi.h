/* SPDX-License-Identifier: MIT */
/*
 * libscsi: a small SCSI access library for Linux. A handle holds the error
 * state; a target is one open device (or emulated drive); an action is one
 * SCSI command with its command block, data buffer, status and sense data.
 *
 * A handle and the targets and actions made from it are used by one thread
 * at a time; separate handles are independent. The library never prints.
 */
#ifndef LIBSCSI_H
#define LIBSCSI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define LIBSCSI_EXPORT __attribute__((visibility("default")))
#else
#define LIBSCSI_EXPORT
#endif

/* The interface version callers pass to libscsi_init(). */
#define LIBSCSI_VERSION 1

/* Opaque records; only pointers to them cross the interface. */
typedef struct libscsi_hdl libscsi_hdl_t;
typedef struct libscsi_target libscsi_target_t;
typedef struct libscsi_action libscsi_action_t;

/* Why an operation failed; libscsi_init() reports it through its out-parameter. */
typedef enum libscsi_errno {
	LIBSCSI_ENONE = 0,  /* no failure */
	LIBSCSI_ENOMEM,	    /* an allocation failed */
	LIBSCSI_EVERSION,   /* unsupported interface version */
	LIBSCSI_EINVAL,	    /* an argument is invalid */
	LIBSCSI_ENOENGINE,  /* no engine of that name */
	LIBSCSI_ENOTSUP,    /* the target is no SCSI pass-through device */
	LIBSCSI_ESYS,	    /* the operating system reported an error */
	LIBSCSI_ETRANSPORT, /* the command did not complete */
	LIBSCSI_EDESC,	    /* a drive description cannot be parsed */
	LIBSCSI_ENOTDONE    /* the action has not been executed */
} libscsi_errno_t;

/* SCSI command status values (SAM-4). */
typedef enum sam4_status {
	SAM4_STATUS_GOOD = 0x00,
	SAM4_STATUS_CHECK_CONDITION = 0x02,
	SAM4_STATUS_CONDITION_MET = 0x04,
	SAM4_STATUS_BUSY = 0x08,
	SAM4_STATUS_RESERVATION_CONFLICT = 0x18,
	SAM4_STATUS_TASK_SET_FULL = 0x28,
	SAM4_STATUS_ACA_ACTIVE = 0x30,
	SAM4_STATUS_TASK_ABORTED = 0x40
} sam4_status_t;

/* LOG SENSE page control (SPC-3), bits 7-6 of command byte 2. */
typedef enum spc3_log_page_control {
	SPC3_LOG_PC_CUR_THRESHOLD = 0,
	SPC3_LOG_PC_CUR_CUMULATIVE = 1,
	SPC3_LOG_PC_DEF_THRESHOLD = 2,
	SPC3_LOG_PC_DEF_CUMULATIVE = 3
} spc3_log_page_control_t;

/* Action flags for libscsi_action_alloc(). */
#define LIBSCSI_AF_READ	   0x80000000u /* data moves from the device into the buffer */
#define LIBSCSI_AF_WRITE   0x40000000u /* data moves from the buffer to the device */
#define LIBSCSI_AF_SILENT  0x20000000u /* accepted; the library never prints anyway */
#define LIBSCSI_AF_RQSENSE 0x04000000u /* keep the sense data for libscsi_action_get_sense() */

/*
 * libscsi_init() - create a library handle.
 * @version: the interface version; only LIBSCSI_VERSION is accepted.
 * @errp: receives the reason when the handle cannot be made; may be null.
 *
 * Return: a new handle, released with libscsi_fini(), @errp untouched; or
 * null, with LIBSCSI_EVERSION or LIBSCSI_ENOMEM stored through @errp.
 */
LIBSCSI_EXPORT libscsi_hdl_t *libscsi_init(unsigned int version, libscsi_errno_t *errp);

/*
 * libscsi_fini() - release a handle. Its targets must be closed first.
 * @hdl: the handle, or null (nothing happens).
 */
LIBSCSI_EXPORT void libscsi_fini(libscsi_hdl_t *hdl);

/*
 * libscsi_errno() - the reason of the handle's most recent failure.
 * @hdl: the handle.
 *
 * Return: LIBSCSI_ENONE before any failure; LIBSCSI_EINVAL for a null @hdl.
 * Successful calls leave it as it was, and so does a command that completed
 * with a status other than GOOD (the library did its work; see
 * libscsi_exec()): it changes only libscsi_errmsg().
 */
LIBSCSI_EXPORT libscsi_errno_t libscsi_errno(libscsi_hdl_t *hdl);

/*
 * libscsi_errmsg() - the text of the handle's most recent failure, or of
 * the most recent command that ended with a status other than GOOD.
 * @hdl: the handle.
 *
 * The text follows the most recent of two events on the handle: a failure
 * (whose reason libscsi_errno() gives) or a command that completed with a
 * status other than GOOD (see libscsi_exec()). After the latter the text
 * describes the command's ending while libscsi_errno() still gives the
 * reason of the last failure, LIBSCSI_ENONE if there was none. The text of
 * an ending is made by the first call after it, from the sense data the
 * handle kept, so it outlives the action.
 *
 * Return: a NUL-terminated text, never null, owned by the handle and valid
 * until its next failure or non-GOOD completion, or libscsi_fini(); "no
 * error" before either, "no handle" for a null @hdl. Texts that name a
 * path say what it is, e.g. "/dev/null: a character device that is not
 * SCSI", or carry the operating system's text, e.g. "cannot open /dev/sg9:
 * No such file or directory".
 */
LIBSCSI_EXPORT const char *libscsi_errmsg(libscsi_hdl_t *hdl);

/*
 * libscsi_open() - open a target.
 * @hdl: the handle; null returns null.
 * @engine: the engine's name, or null for the default engine, which is
 *          "megaraid" when @target begins with "megaraid:" (decided by the
 *          name alone), "emulated" when @target is a regular file, "nvme"
 *          when it is an NVMe controller or namespace node, and "linux"
 *          otherwise.
 * @target: for the "linux" engine the path of a SCSI pass-through device
 *          node: a SCSI generic or bsg character device, or a SCSI disk or
 *          CD-ROM block device. It is opened read-only (non-blocking); the
 *          kernel filters the commands a caller without CAP_SYS_RAWIO may
 *          send. Any other path is refused: a missing one, a character or
 *          block device of another driver, a directory, and a regular file.
 *          For the "emulated" engine the path of a drive description (a
 *          text file of at most 1 MiB, in ssd-drive-description(5)), read
 *          once at open: the target then answers standard INQUIRY, LOG
 *          SENSE of the pages it describes, ATA PASS-THROUGH (16) when it
 *          describes an ATA drive, and CHECK CONDITION with ILLEGAL
 *          REQUEST sense for anything else.
 *          For the "nvme" engine the path of an NVMe controller (nvmeN),
 *          namespace generic node (ngNnM) or namespace block device
 *          (nvmeNnM), opened read-only; the engine is a module
 *          (libscsi-nvme.so) loaded from libscsi's own directory on the
 *          first NVMe target and kept, shared by every handle and thread,
 *          until the process ends (a failed load is tried again by the
 *          next NVMe target); the target answers INQUIRY (standard, VPD 0x00 and 0x80) and LOG
 *          SENSE of pages 0x00, 0x0D and 0x11 translated from the
 *          controller's Identify and SMART / Health data.
 *          For the "megaraid" engine "megaraid:H:N": physical drive N (0 to
 *          255, decimal or 0x hex) behind the MegaRAID controller that is SCSI host H (driver
 *          megaraid_sas), reached through the driver's firmware pass-through
 *          on /dev/megaraid_sas_ioctl_node, which needs CAP_SYS_ADMIN and is
 *          created when missing (a character device of the major that
 *          /proc/devices lists for megaraid_sas_ioctl, minor 0, mode 0600).
 *          The driver returns no residual and no SCSI status: a data-in
 *          command that completes counts its whole buffer as transferred
 *          (bytes the drive did not send read as zeros), one that ends
 *          otherwise transfers nothing and ends in CHECK CONDITION when the
 *          drive returned sense data. "megaraid:H" is the controller itself:
 *          it answers REPORT LUNS with its physical disks (SCSI device type
 *          0, from the firmware's PD list; LUN byte 1 is the drive id) and
 *          CHECK CONDITION, ILLEGAL REQUEST for anything else. In place of
 *          H, the path of a controller description (format in
 *          ssd-drive-description(5)) gives an emulated controller; a target
 *          of it reads the description and its own drive's only. N is
 *          what follows the last colon unless that holds a '/' or a '.', so
 *          a description path whose last colon is followed by neither
 *          cannot be used.
 *
 * Return: a new target, released with libscsi_close(); or null, with the
 * reason in libscsi_errno() and libscsi_errmsg(): LIBSCSI_EINVAL (no
 * target, or a "megaraid:" name of no valid form), LIBSCSI_ENOENGINE, LIBSCSI_ESYS (the path cannot
 * be opened), LIBSCSI_ENOTSUP (no SCSI pass-through device; for "nvme", also no NVMe node, a
 * controller that refuses Identify, or an engine module that is absent or unusable, with the
 * loader's reason; for "megaraid", a host of another driver or a driver that is not loaded),
 * LIBSCSI_EDESC (a description that cannot be parsed: "FILE:LINE: what is wrong") or
 * LIBSCSI_ENOMEM.
 */
LIBSCSI_EXPORT libscsi_target_t *libscsi_open(libscsi_hdl_t *hdl, const char *engine,
    const char *target);

/*
 * libscsi_close() - close a target and release it.
 * @hdl: the handle the target was opened with (the target knows it; not read).
 * @tp: the target, or null (nothing happens).
 */
LIBSCSI_EXPORT void libscsi_close(libscsi_hdl_t *hdl, libscsi_target_t *tp);

/*
 * libscsi_action_alloc() - create an action for one command.
 * @hdl: the handle; null returns null.
 * @opcode: the operation code; its group (bits 7-5) fixes the command block
 *          length: group 0 6 bytes, groups 1 and 2 10, group 4 16, group 5
 *          12, and the vendor-specific groups 6 and 7 10. Group 3 (reserved,
 *          variable-length commands) is refused. Byte 0 holds @opcode,
 *          every other byte 0.
 * @flags: LIBSCSI_AF_* flags; at most one of READ and WRITE.
 * @buf: the caller's data buffer, or null when @len is 0. It stays the
 *       caller's and must outlive the action.
 * @len: the buffer's length in bytes, at most INT_MAX; a non-zero length
 *       needs READ or WRITE.
 *
 * Return: a new action, released with libscsi_action_free(); or null, with
 * LIBSCSI_EINVAL (opcode, flags or buffer refused) or LIBSCSI_ENOMEM in
 * libscsi_errno() and the reason in libscsi_errmsg().
 */
LIBSCSI_EXPORT libscsi_action_t *libscsi_action_alloc(libscsi_hdl_t *hdl, uint8_t opcode,
    uint32_t flags, void *buf, size_t len);

/*
 * libscsi_action_free() - release an action.
 * @ap: the action, or null (nothing happens).
 */
LIBSCSI_EXPORT void libscsi_action_free(libscsi_action_t *ap);

/*
 * libscsi_action_get_cdb() - the action's command block, writable.
 * @ap: the action.
 *
 * Return: a pointer into the action, valid until libscsi_action_free();
 * null for a null @ap.
 */
LIBSCSI_EXPORT uint8_t *libscsi_action_get_cdb(const libscsi_action_t *ap);

/*
 * libscsi_action_get_cdblen() - the length of the action's command block.
 * @ap: the action.
 *
 * Return: 6, 10, 12 or 16; 0 for a null @ap.
 */
LIBSCSI_EXPORT size_t libscsi_action_get_cdblen(const libscsi_action_t *ap);

/*
 * libscsi_exec() - run the action's command on a target, with a timeout of
 * 60 seconds. An action can be run again; each run replaces the results.
 * @ap: the action; null returns -1.
 * @tp: the target, opened on the action's handle.
 *
 * When the command completes with a status other than GOOD, the handle's
 * message (not its error number) becomes a description of that ending:
 * "command 0x4d ended with status 0x02 (Check Condition), sense key 0x5
 * (Illegal Request), additional sense 0x24/0x00 (Invalid field in cdb)",
 * the names as libsgutils2 gives them (an additional sense it does not
 * name shows its numbers only). The sense part is decoded
 * from the sense data the device returned, fixed (response code 0x70/0x71)
 * or descriptor format (0x72/0x73), whether or not the action keeps it
 * (LIBSCSI_AF_RQSENSE). It is left out when there is none; it gives only
 * the key when the data is too short for the additional sense code, says
 * "sense data too short (N bytes)" when it is too short for the key, and
 * names the response code of data in any other format. When an NVMe
 * status ended the command (the "nvme" engine, or an emulated NVMe drive),
 * the message goes on with it: "...: NVMe status 0x0006 (Internal Error)".
 * A GOOD completion leaves the message as it was.
 *
 * Return: 0 when the command reached the device and completed, whatever its
 * SCSI status; -1 when the transport or the operating system failed (the
 * action then has no results), with the reason in libscsi_errno() and
 * libscsi_errmsg() of the action's handle: LIBSCSI_ESYS (with the operating
 * system's text), LIBSCSI_ETRANSPORT (timeout, transport error, no valid
 * status; for "megaraid", a frame the controller failed, e.g. "MegaRAID
 * controller 0 has no physical drive 5 (MFI status 0x0c, device not
 * found)"), LIBSCSI_ENOTSUP or LIBSCSI_EINVAL (no target, a target of
 * another handle, parameters the pass-through refuses).
 */
LIBSCSI_EXPORT int libscsi_exec(libscsi_action_t *ap, libscsi_target_t *tp);

/*
 * libscsi_action_get_status() - the SCSI status of an executed action.
 * @ap: the action.
 *
 * Return: the status; SAM4_STATUS_GOOD is the only success.
 * SAM4_STATUS_TASK_ABORTED for an action that has no results (not run, or
 * its last run failed) and for a null @ap.
 */
LIBSCSI_EXPORT sam4_status_t libscsi_action_get_status(const libscsi_action_t *ap);

/*
 * libscsi_action_get_buffer() - the data buffer and the transferred length.
 * @ap: the action.
 * @bufp: receives the buffer given at allocation; may be null.
 * @sizep: receives its allocated length; may be null.
 * @lenp: receives the number of bytes transferred, never more than the
 *        buffer's length; may be null.
 *
 * Return: 0, or -1 when the action has not been executed successfully
 * (nothing is stored; LIBSCSI_ENOTDONE on the action's handle).
 */
LIBSCSI_EXPORT int libscsi_action_get_buffer(const libscsi_action_t *ap, uint8_t **bufp,
    size_t *sizep, size_t *lenp);

/*
 * libscsi_action_get_sense() - the sense data of an executed action.
 * @ap: the action, allocated with LIBSCSI_AF_RQSENSE.
 * @bufp: receives the address of the sense bytes, owned by the action;
 *        may be null.
 * @sizep: receives the sense buffer's allocated size (252); may be null.
 * @lenp: receives the number of sense bytes; may be null.
 *
 * Return: 0, or -1 when the action was made without LIBSCSI_AF_RQSENSE
 * (LIBSCSI_EINVAL) or has not been executed successfully (LIBSCSI_ENOTDONE);
 * nothing is stored then.
 */
LIBSCSI_EXPORT int libscsi_action_get_sense(const libscsi_action_t *ap, uint8_t **bufp,
    size_t *sizep, size_t *lenp);

#ifdef __cplusplus
}
#endif

#endif /* LIBSCSI_H */
