/* SPDX-License-Identifier: MIT */
/*
 * ATA drives behind a SCSI/ATA Translation layer: ATA PASS-THROUGH (16)
 * command blocks, and decoding of what comes back (IDENTIFY DEVICE data,
 * Device Statistics pages, and what decoded sense data says of the
 * command), as pure functions over bytes.
 */
#ifndef T10_ATA_H
#define T10_ATA_H

#include <stddef.h>
#include <stdint.h>

#include "t10_sense.h"

#ifdef __cplusplus
extern "C" {
#endif

#define T10_ATA_PASS_THROUGH_16 0x85 /* SCSI operation code */
#define T10_ATA_CDB_LEN		16
#define T10_ATA_SECTOR		512 /* one log page, one IDENTIFY block */

#define T10_ATA_LOG_DEVSTATS 0x04 /* Device Statistics log */
#define T10_ATA_STATS_LIST   0x00 /* its page 00h: list of supported pages */
#define T10_ATA_STATS_SSD    0x07 /* its page 07h: Solid State Device Statistics */
#define T10_ATA_SMART_ATTRS  30	  /* entries of the SMART attribute table */

/*
 * t10_ata_cdb_identify() - ATA PASS-THROUGH (16) of IDENTIFY DEVICE (ECh):
 * PIO data-in, one 512-byte block, length in the COUNT field.
 * @cdb: receives the 16 bytes.
 */
void t10_ata_cdb_identify(uint8_t cdb[T10_ATA_CDB_LEN]);

/*
 * t10_ata_cdb_read_log() - ATA PASS-THROUGH (16) reading pages of a log.
 * @cdb: receives the 16 bytes.
 * @gpl: non-zero for READ LOG EXT (2Fh, 48-bit, page number in the LBA),
 *       zero for SMART READ LOG (B0h/D5h), which always starts at page 0.
 * @log: the log address.
 * @page: the first page (READ LOG EXT only; ignored for SMART READ LOG).
 * @count: the number of 512-byte pages, 1..255.
 */
void t10_ata_cdb_read_log(uint8_t cdb[T10_ATA_CDB_LEN], int gpl, uint8_t log, uint16_t page,
    uint8_t count);

/*
 * t10_ata_cdb_smart_read_data() - ATA PASS-THROUGH (16) of SMART READ DATA
 * (B0h, feature D0h, LBA 4Fh/C2h): PIO data-in, one 512-byte block.
 * @cdb: receives the 16 bytes.
 */
void t10_ata_cdb_smart_read_data(uint8_t cdb[T10_ATA_CDB_LEN]);

enum t10_ata_result {
	T10_ATA_FOUND = 0, /* the data is there and well formed */
	T10_ATA_MISSING,   /* well formed, but lacks what is asked for */
	T10_ATA_INVALID,   /* the statistic is supported but its value not valid */
	T10_ATA_MALFORMED  /* too short, wrong page header, bad checksum */
};

/*
 * t10_ata_identify() - check IDENTIFY DEVICE data and read what the plug-in
 * needs from it.
 * @id, @len: the data (512 bytes).
 * @gpl: receives 1 when the General Purpose Logging feature set is
 *       supported (word 84 or 87 bit 5, in a word marked valid), else 0.
 *
 * Return: T10_ATA_FOUND; T10_ATA_MISSING for an ATAPI (packet) device;
 * T10_ATA_MALFORMED when shorter than 512 bytes or when word 255 carries the
 * checksum signature (A5h) and the bytes do not sum to zero.
 */
enum t10_ata_result t10_ata_identify(const uint8_t *id, size_t len, int *gpl);

/*
 * t10_ata_smart_enabled() - whether IDENTIFY DEVICE data says the SMART
 * feature set is supported (word 82 bit 0) and enabled (word 85 bit 0),
 * each in a word marked valid (words 83 and 87, bits 15-14 01b).
 * @id: 512 bytes of IDENTIFY DEVICE data.
 *
 * Return: 1 or 0.
 */
int t10_ata_smart_enabled(const uint8_t id[T10_ATA_SECTOR]);

/*
 * t10_ata_id_string() - an ATA string of IDENTIFY DEVICE data (two
 * characters a word, the first in the high byte), without its leading and
 * trailing spaces; a byte that is not printable ASCII becomes "?".
 * @id: 512 bytes of IDENTIFY DEVICE data.
 * @first, @words: the words holding it (27 and 20 for the model number, 23
 *                 and 4 for the firmware revision); @first + @words <= 256.
 * @out: receives the string, at least 2 * @words + 1 bytes.
 */
void t10_ata_id_string(const uint8_t id[T10_ATA_SECTOR], unsigned first, unsigned words, char *out);

/* One entry of the SMART attribute table, as SMART READ DATA returns it. */
struct t10_ata_attr {
	uint8_t id;	/* attribute ID, 1..255 */
	uint16_t flags; /* bytes 1-2, little-endian */
	uint8_t value;	/* normalized current value (byte 3) */
	uint8_t worst;	/* worst value (byte 4) */
	uint64_t raw;	/* bytes 5-10, little-endian (48 bits) */
};

/*
 * t10_ata_smart_attrs() - check a SMART READ DATA sector and decode its
 * attribute table: 30 entries of 12 bytes from byte 2, ID 0 for an unused
 * entry; byte 511 makes the sum of all 512 bytes zero.
 * @sector, @len: the sector (512 bytes).
 * @attrs: receives the used entries in table order, an ID that the drive
 *         lists more than once as often as it lists it (real drives repeat
 *         IDs 1 and 246).
 * @count: receives their number, 0..30, on T10_ATA_FOUND only.
 *
 * Return: T10_ATA_FOUND; T10_ATA_MALFORMED when shorter than 512 bytes or
 * when the checksum fails.
 */
enum t10_ata_result t10_ata_smart_attrs(const uint8_t *sector, size_t len,
    struct t10_ata_attr attrs[T10_ATA_SMART_ATTRS], size_t *count);

/*
 * t10_ata_find_attr() - the entry of one attribute ID among decoded ones.
 * @attrs, @count: the entries, as t10_ata_smart_attrs() gives them.
 * @id: the attribute ID.
 * @out: receives the entry on T10_ATA_FOUND only.
 *
 * Return: T10_ATA_FOUND when the ID is listed, once or in identical copies;
 * T10_ATA_MISSING when it is not; T10_ATA_MALFORMED when copies of it differ
 * (which one holds the reading could not be told).
 */
enum t10_ata_result t10_ata_find_attr(const struct t10_ata_attr *attrs, size_t count, uint8_t id,
    struct t10_ata_attr *out);

/* How an attribute tells the endurance used. */
enum t10_ata_wear {
	T10_ATA_WEAR_NONE = 0,	      /* no attribute */
	T10_ATA_WEAR_100_MINUS_VALUE, /* used = 100 - normalized value */
	T10_ATA_WEAR_RAW	      /* used = the raw value */
};

/* The largest raw value a "raw" rule reads as a percentage. */
#define T10_ATA_RAW_PERCENT_MAX 100

/*
 * t10_ata_attr_used() - the endurance used that an attribute reports.
 * @a: the attribute.
 * @how: T10_ATA_WEAR_100_MINUS_VALUE or T10_ATA_WEAR_RAW.
 * @percent: receives the value on T10_ATA_FOUND only: 100 - value (0..99),
 *           or the raw value (0..T10_ATA_RAW_PERCENT_MAX).
 *
 * Return: T10_ATA_FOUND; T10_ATA_MISSING when the firmware does not keep
 * the attribute (value, worst and flags all zero), when the value is no
 * normalized value in use (0, 254, 255), when the figure cannot be a
 * percentage (a value above 100 under T10_ATA_WEAR_100_MINUS_VALUE, a raw
 * value above T10_ATA_RAW_PERCENT_MAX under T10_ATA_WEAR_RAW: a counter, not
 * a reading), or for another @how.
 */
enum t10_ata_result t10_ata_attr_used(const struct t10_ata_attr *a, enum t10_ata_wear how,
    int *percent);

/*
 * t10_ata_stats_lists() - whether Device Statistics page 00h lists a page.
 * @page, @len: the 512-byte page 00h.
 * @want: the page number looked for.
 *
 * Return: T10_ATA_FOUND; T10_ATA_MISSING when not listed, the list empty
 * included, and for a page of 512 zero bytes (a drive that keeps no
 * statistics); T10_ATA_MALFORMED when short or its header is not that of
 * page 00h (revision 0, other page number).
 */
enum t10_ata_result t10_ata_stats_lists(const uint8_t *page, size_t len, uint8_t want);

/*
 * t10_ata_percent_used() - the Percentage Used Endurance Indicator of
 * Device Statistics page 07h (the statistic at offset 8).
 * @page, @len: the 512-byte page 07h.
 * @percent: receives the value, 0..255 (255 means 255 or more), on
 *           T10_ATA_FOUND only.
 *
 * Return: T10_ATA_FOUND; T10_ATA_MISSING when the statistic's Supported flag
 * is clear; T10_ATA_INVALID when its Valid Value flag is clear;
 * T10_ATA_MALFORMED when short or the header is not that of page 07h.
 */
enum t10_ata_result t10_ata_percent_used(const uint8_t *page, size_t len, int *percent);

/* No outcome is 0, the value that means success in a result code. */
enum t10_ata_outcome {
	T10_ATA_ABORTED = 1, /* the device aborted the command: not supported */
	T10_ATA_REFUSED,     /* the SCSI side refused it (ILLEGAL REQUEST) */
	T10_ATA_FAILED	     /* anything else: a transport or device failure */
};

/*
 * t10_ata_classify() - tell "command aborted: not supported" from failures.
 * @s: decoded sense.
 *
 * Return: T10_ATA_ABORTED when the ATA status has ERR and the error ABRT
 * without an interface CRC error or device fault, or, without ATA fields,
 * for ABORTED COMMAND with no additional sense (00h/00h) or ATA PASS
 * THROUGH INFORMATION AVAILABLE (00h/1Dh); T10_ATA_REFUSED for ILLEGAL
 * REQUEST; T10_ATA_FAILED otherwise.
 */
enum t10_ata_outcome t10_ata_classify(const struct t10_sense *s);

#ifdef __cplusplus
}
#endif

#endif
