/* SPDX-License-Identifier: MIT */
/*
 * The generic plug-in's SCSI path: finding out whether a drive reports the
 * Solid State Media log page (0x11), and reading it, through LOG SENSE.
 */
#ifndef T10_SCSI_H
#define T10_SCSI_H

#include <stddef.h>
#include <stdint.h>

#include "libssd_lsi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A log page's header: code, subpage, length. */
#define T10_LOG_HEADER_LEN	4

/*
 * t10_fetch_page() - LOG SENSE of @page (current cumulative values) into a
 * new buffer, checked as the layer checks a page: the code asked for, and
 * exactly the length its header announces.
 * @lsi: an open context.
 * @page: the page code.
 * @bufp: receives the buffer (the header, then the parameters), which the
 *        caller frees.
 * @lenp: receives the page length from the header.
 *
 * A transport that reports no residual (a MegaRAID controller's
 * pass-through, many USB bridges) hands back every page as the whole
 * 65,531-byte allocation. When a page of the right code fails the length
 * test that way, it is fetched again in two steps, its 4-byte header, then
 * exactly the length the header announces, and that answer is checked
 * exactly; a transport that reports its residual never sees the extra
 * commands.
 *
 * Return: 0; SSDRC_NOT_SUPPORTED when the drive refuses the page (CHECK
 * CONDITION, ILLEGAL REQUEST); LSIRC_VALIDATION_FAILED for another code or
 * length; LSIRC_NO_MEMORY; or LSIRC_COMMAND_FAILED. Nothing is stored on
 * failure.
 */
int t10_fetch_page(lsi_data_t *lsi, uint8_t page, uint8_t **bufp, size_t *lenp);

/*
 * t10_probe_scsi() - whether the drive serves the endurance indicator over
 * SCSI: its Supported Log Pages page (0x00) lists page 0x11.
 * @lsi: an open context.
 * @errp: receives the result code on T10_PROBE_ERROR.
 *
 * Return: T10_PROBE_FOUND; T10_PROBE_NOT_SERVED when the page does not list
 * 0x11 or the drive refuses LOG SENSE of it (CHECK CONDITION, ILLEGAL
 * REQUEST); T10_PROBE_ERROR for a failed command, a malformed page or
 * running out of memory.
 */
enum t10_probe { T10_PROBE_FOUND, T10_PROBE_NOT_SERVED, T10_PROBE_ERROR };

enum t10_probe t10_probe_scsi(lsi_data_t *lsi, int *errp);

#ifdef __cplusplus
}
#endif

#endif
