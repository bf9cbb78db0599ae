/* SPDX-License-Identifier: MIT */
/*
 * libssd's SCSI interface layer, for plug-ins: a SCSI context (lsi_data_t)
 * over libscsi, command execution with trace and dump hooks, and LOG SENSE
 * page retrieval with validation.
 *
 * Every trace and dump of the layer goes through the context's hooks; with
 * ssd_dprintf_impl() and ssd_dump() installed they obey libssd's debug switch.
 */
#ifndef LIBSSD_LSI_H
#define LIBSSD_LSI_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>
#include <libnvpair.h>
#include <libscsi.h>

/* The result codes, lsi_return_code among them. */
#include "libssd_values.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define LSI_EXPORT __attribute__((visibility("default")))
#else
#define LSI_EXPORT
#endif

/* Trace hook: a format and its values; ssd_dprintf_impl() has this form. */
typedef void lsi_dprintf_f(const char *fmt, va_list ap);

/* Dump hook: a label (or null), a buffer and its length; ssd_dump() has this form. */
typedef void lsi_ddump_f(const char *label, const void *buf, size_t len);

/*
 * The SCSI context. The plug-in allocates it (zero-filled is a context with
 * nothing open and no hooks), and frees it after lsi_scsi_fini().
 */
typedef struct lsi_data {
	libscsi_hdl_t *lsid_hdl;       /* layer: set by lsi_scsi_init() */
	libscsi_target_t *lsid_target; /* layer: set by lsi_scsi_init() */
	lsi_dprintf_f *lsid_dprintf;   /* caller: trace hook, or null */
	lsi_ddump_f *lsid_ddump;       /* caller: dump hook, or null */
} lsi_data_t;

/*
 * Log page header and log parameter header, 4 wire bytes each. Reading a
 * field gives its value as the wire layout defines it (big-endian 16-bit
 * fields, control bits from bit 7 down): in C through GCC's scalar storage
 * order, in C++ through the lsi_be16 wrapper, which converts to uint16_t
 * (cast it when passing it to printf). Other C compilers on little-endian
 * hosts see incomplete records and read the bytes themselves.
 */
#if defined(__cplusplus)
struct lsi_be16 {
	uint8_t be_bytes[2];
	operator uint16_t() const { return (uint16_t)((be_bytes[0] << 8) | be_bytes[1]); }
};

typedef struct lsi_log_header {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
	uint8_t lh_code : 6; /* page code */
	uint8_t __reserved : 2;
#else
	uint8_t __reserved : 2;
	uint8_t lh_code : 6;
#endif
	uint8_t __reserved2;
	lsi_be16 lh_length; /* bytes after the header */
} lsi_log_header_t;

struct lsi_log_parameter_header {
	lsi_be16 lph_param; /* parameter code */
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
	uint8_t lph_lp : 1;
	uint8_t lph_lbin : 1;
	uint8_t lph_tmc : 2;
	uint8_t lph_etc : 1;
	uint8_t lph_tsd : 1;
	uint8_t lph_ds : 1;
	uint8_t lph_du : 1;
#else
	uint8_t lph_du : 1;
	uint8_t lph_ds : 1;
	uint8_t lph_tsd : 1;
	uint8_t lph_etc : 1;
	uint8_t lph_tmc : 2;
	uint8_t lph_lbin : 1;
	uint8_t lph_lp : 1;
#endif
	uint8_t lph_length; /* value bytes after this header */
};
#elif (defined(__GNUC__) && !defined(__clang__)) || __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
/* C: GCC reads the fields in wire order on any host; on a big-endian host
 * it is the natural order. */
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
#define LSI_WIRE_ORDER
#else
#define LSI_WIRE_ORDER __attribute__((scalar_storage_order("big-endian")))
#endif

typedef struct LSI_WIRE_ORDER lsi_log_header {
	uint8_t __reserved : 2;
	uint8_t lh_code : 6; /* page code */
	uint8_t __reserved2;
	uint16_t lh_length; /* bytes after the header */
} lsi_log_header_t;

struct LSI_WIRE_ORDER lsi_log_parameter_header {
	uint16_t lph_param; /* parameter code */
	uint8_t lph_du : 1;
	uint8_t lph_ds : 1;
	uint8_t lph_tsd : 1;
	uint8_t lph_etc : 1;
	uint8_t lph_tmc : 2;
	uint8_t lph_lbin : 1;
	uint8_t lph_lp : 1;
	uint8_t lph_length; /* value bytes after this header */
};
#else
/* C on a little-endian host without GCC's scalar storage order: the records
 * stay incomplete; read the fields with the accessors below. */
typedef struct lsi_log_header lsi_log_header_t;
struct lsi_log_parameter_header;
#endif

/* The block lsi_fetch_logpage() allocates and asks LOG SENSE for, in bytes:
 * the longest page it takes, header included. */
#define LSI_LOG_BUFFER_LEN 65531u

/* The bytes of a log page header and of a log parameter header. */
#define LSI_LOG_HEADER_LEN 4u

/*
 * Field accessors for the two records, the same for every C and C++
 * compiler (the records' fields by name need GCC's scalar storage order in
 * C). Each reads the wire bytes; none checks a length.
 */

/* lsi_log_page_code() - the page code of a log page header (bits 5-0 of byte 0). */
static inline unsigned lsi_log_page_code(const lsi_log_header_t *hdr)
{
	const uint8_t *b = (const uint8_t *)(const void *)hdr;
	return b[0] & 0x3Fu;
}

/* lsi_log_page_length() - the bytes after a log page header (bytes 2-3, big-endian). */
static inline unsigned lsi_log_page_length(const lsi_log_header_t *hdr)
{
	const uint8_t *b = (const uint8_t *)(const void *)hdr;
	return (unsigned)b[2] << 8 | b[3];
}

/* lsi_log_param_code() - the parameter code of a log parameter header (bytes 0-1). */
static inline unsigned lsi_log_param_code(const struct lsi_log_parameter_header *param)
{
	const uint8_t *b = (const uint8_t *)(const void *)param;
	return (unsigned)b[0] << 8 | b[1];
}

/* lsi_log_param_control() - the control byte (DU, DS, TSD, ETC, TMC, LBIN, LP from bit 7 down). */
static inline unsigned lsi_log_param_control(const struct lsi_log_parameter_header *param)
{
	const uint8_t *b = (const uint8_t *)(const void *)param;
	return b[2];
}

/* lsi_log_param_length() - the value bytes after a log parameter header (byte 3). */
static inline unsigned lsi_log_param_length(const struct lsi_log_parameter_header *param)
{
	const uint8_t *b = (const uint8_t *)(const void *)param;
	return b[3];
}

/*
 * lsi_errmsg() - the message of a SCSI interface layer code (4000..4004).
 * @code: the code.
 *
 * Return: a constant text, never null; "unknown error" for any other code.
 */
LSI_EXPORT const char *lsi_errmsg(int code);

/*
 * lsi_set_debug_funcs() - install the context's trace and dump hooks.
 * @lsi: the context; must not be null.
 * @dprintf_hook: the trace hook, or null for no traces.
 * @ddump_hook: the dump hook, or null for no dumps.
 */
LSI_EXPORT void lsi_set_debug_funcs(lsi_data_t *lsi, lsi_dprintf_f *dprintf_hook,
    lsi_ddump_f *ddump_hook);

/*
 * lsi_scsi_init() - open libscsi and the target at a device path.
 * @lsi: the context, holding no open handle; must not be null.
 * @path: the device path, opened with libscsi's default engine; should not
 *        be null (a null path fails to open and is traced as "(null)").
 *
 * Return: 0 with lsid_hdl and lsid_target set; LSIRC_INIT_FAILED (lsid_hdl
 * null, lsid_target left as it was: nothing is open, so lsi_scsi_fini() must
 * not be called); or LSIRC_TARGET_OPEN_FAILED (both null).
 */
LSI_EXPORT int lsi_scsi_init(lsi_data_t *lsi, const char *path);

/*
 * lsi_scsi_fini() - close the target and release the libscsi handle. The
 * fields keep the released pointers; call it once per successful init.
 * @lsi: the context, or null (nothing happens).
 */
LSI_EXPORT void lsi_scsi_fini(lsi_data_t *lsi);

/*
 * lsi_issue_command() - execute an action and collect its results.
 * @lsi: an open context.
 * @ap: the action, allocated on lsid_hdl with @buf; stays the caller's.
 * @buf: the action's data buffer; dumped over the transferred length.
 * @buflen: not consulted.
 * @lenp: receives the transferred length (written by libscsi); must not be null.
 * @want_sense: non-zero to fetch the sense data after a GOOD status.
 * @sensep: with @want_sense, the address of a uint8_t pointer that receives
 *          the sense bytes (owned by the action), and then must not be null;
 *          otherwise unused, may be null.
 * @senselenp: with @want_sense, receives the sense length, and then must not
 *             be null; otherwise unused, may be null.
 *
 * Return: 0; or LSIRC_COMMAND_FAILED when execution fails, the status is not
 * GOOD, or the data or sense cannot be read.
 */
LSI_EXPORT int lsi_issue_command(lsi_data_t *lsi, libscsi_action_t *ap, caddr_t buf, size_t buflen,
    size_t *lenp, boolean_t want_sense, void *sensep, size_t *senselenp);

/*
 * lsi_fetch_logpage() - LOG SENSE one page (current cumulative values) and
 * validate its code and length.
 * @lsi: an open context.
 * @page: the page code.
 * @hdrp: receives the page header, the start of a malloc'ed block of
 *        LSI_LOG_BUFFER_LEN bytes that the caller releases with free(*hdrp).
 * @paramsp: receives the first parameter header (header + LSI_LOG_HEADER_LEN),
 *           inside the same block; never freed by itself.
 * @lenp: receives the page length, the bytes of parameters at *paramsp.
 *
 * The transferred length must be exactly the header's page length plus 4.
 * A transport that reports no residual (a MegaRAID controller's
 * pass-through, many USB bridges) reports all LSI_LOG_BUFFER_LEN bytes for
 * every page; when a page of the code asked for announces itself shorter, it is
 * fetched again, its 4-byte header first, then exactly the length the
 * header announces, and that answer is checked exactly (up to three
 * commands, traced as each one is).
 *
 * Return: 0; LSIRC_NO_MEMORY, LSIRC_COMMAND_FAILED or
 * LSIRC_VALIDATION_FAILED with the three out-parameters untouched.
 */
LSI_EXPORT int lsi_fetch_logpage(lsi_data_t *lsi, uchar_t page, lsi_log_header_t **hdrp,
    struct lsi_log_parameter_header **paramsp, size_t *lenp);

#ifdef __cplusplus
}
#endif

#endif /* LIBSSD_LSI_H */
