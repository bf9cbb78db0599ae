/* SPDX-License-Identifier: MIT */
/*
 * The generic plug-in's SCSI path: finding out whether a drive reports the
 * Solid State Media log page (0x11), and reading its Percentage Used
 * Endurance Indicator, through LOG SENSE; the drive's identity, through
 * INQUIRY.
 */
#ifndef T10_SCSI_H
#define T10_SCSI_H

#include <stddef.h>
#include <stdint.h>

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

/* A SCSI drive's identity, each field trimmed of spaces. */
struct t10_scsi_id {
	int nvme;	  /* the vendor is "NVMe": a controller through libscsi's translation */
	char vendor[9];	  /* standard INQUIRY data: vendor identification */
	char product[17]; /* product identification */
	char revision[5]; /* product revision level */
	char model[41];	  /* NVMe: the whole model number (VPD page 0xC0), else the product */
	char firmware[9]; /* NVMe: the whole firmware revision, else the revision */
};

/*
 * t10_scsi_identity() - decode standard INQUIRY data.
 * @inq, @len: the data; fields past @len are empty.
 * @id: receives vendor, product and revision (and the same as model and
 *      firmware); nvme is set when the vendor is "NVMe".
 */
void t10_scsi_identity(const uint8_t *inq, size_t len, struct t10_scsi_id *id);

/*
 * t10_scsi_nvme_identity() - decode the NVMe translation's VPD page 0xC0:
 * the controller's model number (bytes 4-43) and firmware revision (bytes
 * 44-51), as its Identify Controller data holds them.
 * @vpd, @len: the page.
 * @id: receives model and firmware on success.
 *
 * Return: 0; -1 when the page is of another code or shorter.
 */
int t10_scsi_nvme_identity(const uint8_t *vpd, size_t len, struct t10_scsi_id *id);

/*
 * t10_scsi_identify() - INQUIRY of the drive's identity: the standard data
 * and, of an NVMe controller (vendor "NVMe"), the translation's page 0xC0
 * for the whole model number and firmware revision (which the standard
 * data cut to 16 and 4 characters; a translation without the page leaves
 * them cut, with a trace).
 * @lsi: an open context.
 * @id: receives the identity on success.
 *
 * Return: 0; LSIRC_VALIDATION_FAILED when the standard data is shorter than
 * 36 bytes; LSIRC_NO_MEMORY; or LSIRC_COMMAND_FAILED.
 */
int t10_scsi_identify(lsi_data_t *lsi, struct t10_scsi_id *id);

#ifdef __cplusplus
}
#endif

#endif
