/* SPDX-License-Identifier: MIT */
/*
 * The generic plug-in's ATA path: finding out whether a drive is an ATA
 * device behind a SCSI/ATA Translation layer that reports the Percentage
 * Used Endurance Indicator, and reading it, through ATA PASS-THROUGH (16).
 */
#ifndef T10_ATA_IO_H
#define T10_ATA_IO_H

#include "libssd_lsi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What the probe learnt about an ATA drive. */
struct t10_ata {
	int gpl;	/* read logs with READ LOG EXT; else SMART READ LOG */
};

/*
 * t10_ata_probe() - at open: is the target an ATA device whose Device
 * Statistics list the Solid State page? IDENTIFY DEVICE, then page 00h of
 * the Device Statistics log.
 * @lsi: an open context.
 * @ata: receives the drive's log access on success.
 * @is_ata: receives 1 once IDENTIFY DEVICE returned its data, else 0 (the
 *          target refused ATA PASS-THROUGH, or the command failed).
 *
 * Return: 0 when the drive is served; SSDRC_NOT_SUPPORTED for a target that
 * is no ATA device, or one that aborts the log read or does not list page
 * 07h; LSIRC_VALIDATION_FAILED for malformed data; LSIRC_NO_MEMORY,
 * LSIRC_COMMAND_FAILED otherwise.
 */
int t10_ata_probe(lsi_data_t *lsi, struct t10_ata *ata, int *is_ata);

/*
 * t10_ata_fetch_percent() - read Device Statistics page 07h (one command)
 * and its Percentage Used Endurance Indicator.
 * @lsi: an open context.
 * @ata: what t10_ata_probe() learnt.
 * @percent: receives 0..255, on success only.
 *
 * Return: 0; SSDRC_NOT_SUPPORTED when the statistic is not supported, not
 * valid, or the read is aborted; LSIRC_VALIDATION_FAILED for a page with a
 * wrong header; LSIRC_NO_MEMORY or LSIRC_COMMAND_FAILED.
 */
int t10_ata_fetch_percent(lsi_data_t *lsi, const struct t10_ata *ata, int *percent);

#ifdef __cplusplus
}
#endif

#endif
