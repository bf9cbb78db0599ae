/* SPDX-License-Identifier: MIT */
/*
 * The generic plug-in's SCSI path: finding out whether a drive reports the
 * Solid State Media log page (0x11), and reading its Percentage Used
 * Endurance Indicator, through LOG SENSE.
 */
#ifndef T10_SCSI_H
#define T10_SCSI_H

#include "libssd_lsi.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * t10_scsi_probe() - at open: does the drive serve the endurance indicator
 * over SCSI? LOG SENSE of the Supported Log Pages page (0x00), which must
 * list page 0x11.
 * @lsi: an open context.
 *
 * Return: 0 when the page lists 0x11; SSDRC_NOT_SUPPORTED when it does not,
 * or when the drive refuses LOG SENSE of it (CHECK CONDITION, ILLEGAL
 * REQUEST); LSIRC_VALIDATION_FAILED for a page of another code or length;
 * LSIRC_NO_MEMORY or LSIRC_COMMAND_FAILED when the command fails.
 */
int t10_scsi_probe(lsi_data_t *lsi);

/*
 * t10_scsi_fetch_percent() - read the Solid State Media page (0x11) and its
 * Percentage Used Endurance Indicator (parameter 0x0001).
 * @lsi: an open context.
 * @percent: receives 0..255 as the drive reports it, on success only.
 *
 * Return: 0; SSDRC_NOT_SUPPORTED when the page lacks the parameter;
 * LSIRC_VALIDATION_FAILED for a malformed page, or one of another code or
 * length; LSIRC_COMMAND_FAILED when the command fails or the drive, which
 * listed the page at open, now refuses it; LSIRC_NO_MEMORY.
 */
int t10_scsi_fetch_percent(lsi_data_t *lsi, int *percent);

#ifdef __cplusplus
}
#endif

#endif
