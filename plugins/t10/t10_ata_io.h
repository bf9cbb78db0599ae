/* SPDX-License-Identifier: MIT */
/*
 * The generic plug-in's ATA path: finding out whether a drive is an ATA
 * device behind a SCSI/ATA Translation layer that reports the Percentage
 * Used Endurance Indicator, and reading it, through ATA PASS-THROUGH (16).
 */
#ifndef T10_ATA_IO_H
#define T10_ATA_IO_H

#include <stddef.h>
#include <stdint.h>

#include "libssd_lsi.h"
#include "t10_ata.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What the probe learnt about an ATA drive. */
struct t10_ata {
	int gpl;	/* read logs with READ LOG EXT; else SMART READ LOG */
};

/*
 * t10_ata_command() - send one ATA PASS-THROUGH (16) that reads @len bytes,
 * and tell "not supported" from a failure. Every ATA command of the plug-in
 * goes through here, so that one rule decides:
 * only a pass-through the SCSI side refuses (ILLEGAL REQUEST) or a plain
 * command abort by the device (ERR and ABRT, without an interface CRC error
 * or device fault; see t10_ata_classify()) means "not supported"; every
 * other ending is a failure with its own code.
 * @lsi: an open context.
 * @cdb: the command block.
 * @buf, @len: the data buffer; all @len bytes must arrive.
 * @what: the command's name, for the traces.
 *
 * Return: 0; SSDRC_NOT_SUPPORTED as above; LSIRC_VALIDATION_FAILED when
 * fewer than @len bytes arrived; LSIRC_NO_MEMORY when the action cannot be
 * allocated; LSIRC_COMMAND_FAILED for a transport failure or any other
 * ending (device fault, CRC error, medium error, no usable sense data).
 */
int t10_ata_command(lsi_data_t *lsi, const uint8_t cdb[T10_ATA_CDB_LEN], uint8_t *buf,
    size_t len, const char *what);

/*
 * t10_ata_probe() - at open: is the target an ATA device whose Device
 * Statistics list the Solid State page? IDENTIFY DEVICE, then page 00h of
 * the Device Statistics log, each through t10_ata_command().
 * @lsi: an open context.
 * @ata: receives the drive's log access on success.
 *
 * Return: 0 when the drive is served; SSDRC_NOT_SUPPORTED for a target that
 * refuses the pass-through or aborts IDENTIFY DEVICE (no ATA device), a
 * packet device, or one that aborts the log read or does not list page
 * 07h; LSIRC_VALIDATION_FAILED for short or malformed data; LSIRC_NO_MEMORY
 * or LSIRC_COMMAND_FAILED when a command fails, IDENTIFY DEVICE included.
 */
int t10_ata_probe(lsi_data_t *lsi, struct t10_ata *ata);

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
