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
	int gpl;	  /* read logs with READ LOG EXT; else SMART READ LOG */
	int smart;	  /* SMART feature set supported and enabled */
	int devstats;	  /* Device Statistics list the Solid State page 07h */
	char model[41];	  /* IDENTIFY model number, trimmed */
	char firmware[9]; /* IDENTIFY firmware revision, trimmed */
};

/*
 * t10_ata_issue() - send one ATA PASS-THROUGH (16) that reads @len bytes,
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
int t10_ata_issue(lsi_data_t *lsi, const uint8_t cdb[T10_ATA_CDB_LEN], uint8_t *buf, size_t len,
    const char *what);

/*
 * t10_ata_probe() - at open: is the target an ATA device? IDENTIFY DEVICE
 * through t10_ata_issue().
 * @lsi: an open context.
 * @ata: receives what IDENTIFY DEVICE says on success (log access, SMART,
 *       model and firmware; devstats 0).
 *
 * Return: 0 for an ATA device; SSDRC_NOT_SUPPORTED for a target that
 * refuses the pass-through or aborts IDENTIFY DEVICE (no ATA device), or a
 * packet device; LSIRC_VALIDATION_FAILED for short data or a failed
 * checksum; LSIRC_NO_MEMORY or LSIRC_COMMAND_FAILED when the command fails.
 */
int t10_ata_probe(lsi_data_t *lsi, struct t10_ata *ata);

/*
 * t10_ata_probe_stats() - at open, after t10_ata_probe(): do the Device
 * Statistics list the Solid State page? Page 00h of log 04h, one command.
 * @lsi: an open context.
 * @ata: the probed drive; its devstats is set to 1 or 0.
 *
 * Return: 0, also when the drive aborts the read or the page lists no page
 * 07h (devstats 0); LSIRC_VALIDATION_FAILED for a malformed page 00h (with
 * devstats 0); LSIRC_NO_MEMORY or LSIRC_COMMAND_FAILED.
 */
int t10_ata_probe_stats(lsi_data_t *lsi, struct t10_ata *ata);

/*
 * t10_ata_fetch_attr() - read the SMART attribute table (SMART READ DATA,
 * one command) and one attribute of it.
 * @lsi: an open context.
 * @id: the attribute ID.
 * @attr: receives the attribute, on success only.
 *
 * Return: 0; SSDRC_NOT_SUPPORTED when the table lacks the attribute or the
 * command is refused or aborted (t10_ata_issue()); LSIRC_VALIDATION_FAILED
 * when the sector fails its checksum or lists the attribute more than once
 * with different values (other IDs may repeat); LSIRC_NO_MEMORY or
 * LSIRC_COMMAND_FAILED.
 */
int t10_ata_fetch_attr(lsi_data_t *lsi, uint8_t id, struct t10_ata_attr *attr);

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
