/* SPDX-License-Identifier: MIT */
/* ATA PASS-THROUGH (16) command blocks and decoding of ATA data and outcomes. */
#include "t10_ata.h"

#include <stdint.h>
#include <string.h>

/* ATA PASS-THROUGH (16) byte 1: PROTOCOL (bits 4-1) and EXTEND (bit 0). */
#define PROTO_PIO_IN (4u << 1)
#define EXTEND	     0x01u
/* Byte 2: T_DIR from the device, length in blocks, given by the COUNT field. */
#define XFER_IN_BLOCKS_COUNT 0x0Eu

#define ATA_IDENTIFY	 0xEC
#define ATA_READ_LOG_EXT 0x2F
#define ATA_SMART	 0xB0
#define SMART_READ_LOG	 0xD5
#define SMART_READ_DATA	 0xD0

#define STATUS_ERR 0x01u
#define STATUS_DF  0x20u
#define ERROR_ABRT 0x04u
#define ERROR_ICRC 0x80u

/* Device Statistics: the QWORD at offset 8 of page 07h, flags in its byte 7. */
#define STAT_OFFSET    8
#define STAT_SUPPORTED 0x80u
#define STAT_VALID     0x40u

static void cdb_start(uint8_t cdb[T10_ATA_CDB_LEN])
{
	/* Builders set only the bytes that differ from zero, so a reused buffer must be cleared or old
	   fields would go out with the new command. */
	memset(cdb, 0, T10_ATA_CDB_LEN);
	cdb[0] = T10_ATA_PASS_THROUGH_16;
	cdb[2] = XFER_IN_BLOCKS_COUNT;
}

void t10_ata_cdb_identify(uint8_t cdb[T10_ATA_CDB_LEN])
{
	cdb_start(cdb);
	cdb[1] = PROTO_PIO_IN;
	cdb[6] = 1;
	cdb[14] = ATA_IDENTIFY;
}

void t10_ata_cdb_read_log(uint8_t cdb[T10_ATA_CDB_LEN], int gpl, uint8_t log, uint16_t page,
    uint8_t count)
{
	cdb_start(cdb);
	cdb[6] = count;
	cdb[8] = log;
	if (gpl) {
		cdb[1] = PROTO_PIO_IN | EXTEND;
		/* The 48-bit address is split over paired bytes: page 0x0107 puts 0x07 in byte 10 and 0x01
		   in byte 9, while byte 8 keeps the log address. */
		cdb[10] = (uint8_t)(page & 0xFF); /* LBA (15:8): page (7:0) */
		cdb[9] = (uint8_t)(page >> 8);	  /* LBA (39:32): page (15:8) */
		cdb[14] = ATA_READ_LOG_EXT;
	} else {
		cdb[1] = PROTO_PIO_IN;
		cdb[4] = SMART_READ_LOG;
		/* A device accepts SMART commands only with 4Fh and C2h in these LBA bytes, so there is no
		   room for a page number and page is ignored here. */
		cdb[10] = 0x4F; /* SMART's LBA signature */
		cdb[12] = 0xC2;
		cdb[14] = ATA_SMART;
	}
}

void t10_ata_cdb_smart_read_data(uint8_t cdb[T10_ATA_CDB_LEN])
{
	cdb_start(cdb);
	cdb[1] = PROTO_PIO_IN;
	cdb[4] = SMART_READ_DATA;
	cdb[6] = 1;
	cdb[10] = 0x4F;
	cdb[12] = 0xC2;
	cdb[14] = ATA_SMART;
}

static unsigned word(const uint8_t *id, unsigned n)
{
	/* Words are little-endian whatever the host: bytes 168 and 169 holding 0x20 and 0x40 make word
	   84 equal 0x4020. */
	return (unsigned)id[2 * n] | (unsigned)id[2 * n + 1] << 8;
}

/* A feature word counts only when bits 15-14 say it holds valid data (01b). */
static int word_valid(unsigned w)
{
	/* Both 0x0000 and 0xFFFF fail this test, so a word filled with all zeros or all ones never
	   counts as a feature report. */
	return (w & 0xC000u) == 0x4000u;
}

enum t10_ata_result t10_ata_identify(const uint8_t *id, size_t len, int *gpl)
{
	if (len < T10_ATA_SECTOR)
		return T10_ATA_MALFORMED;
	/* Byte 510 is the low byte of word 255. Without the signature the checksum is not tested and
	   the data is still accepted. */
	if (id[510] == 0xA5) {
		uint8_t sum = 0;
		for (size_t i = 0; i < T10_ATA_SECTOR; i++)
			sum = (uint8_t)(sum + id[i]);
		if (sum != 0)
			return T10_ATA_MALFORMED;
	}
	if (word(id, 0) & 0x8000u)
		return T10_ATA_MISSING;
	unsigned w84 = word(id, 84), w87 = word(id, 87);
	*gpl = (word_valid(w84) && (w84 & 0x20u)) || (word_valid(w87) && (w87 & 0x20u));
	return T10_ATA_FOUND;
}

int t10_ata_smart_enabled(const uint8_t id[T10_ATA_SECTOR])
{
	/* Words 82 and 85 have no validity bits of their own, so words 83 and 87 vouch for them. */
	return word_valid(word(id, 83)) && (word(id, 82) & 0x01u) && word_valid(word(id, 87)) &&
	    (word(id, 85) & 0x01u);
}

void t10_ata_id_string(const uint8_t id[T10_ATA_SECTOR], unsigned first, unsigned words, char *out)
{
	size_t n = 0, start = 0;
	for (unsigned w = first; w < first + words; w++) {
		/* The high byte comes second in memory, so a model starting "ST" is stored as "TS" and
		   swapped back here. */
		out[n++] = (char)id[2 * w + 1];
		out[n++] = (char)id[2 * w];
	}
	while (n > 0 && out[n - 1] == ' ')
		n--;
	while (start < n && out[start] == ' ')
		start++;
	/* Moving the text down in place works because the write index i - start never passes the read
	   index i. Trimming has already looked at the raw bytes, so a trailing NUL is kept and becomes
	   "?". */
	for (size_t i = start; i < n; i++) {
		unsigned char c = (unsigned char)out[i];
		out[i - start] = c >= 0x20 && c <= 0x7E ? (char)c : '?';
	}
	out[n - start] = '\0';
}

enum t10_ata_result t10_ata_smart_attrs(const uint8_t *sector, size_t len,
    struct t10_ata_attr attrs[T10_ATA_SMART_ATTRS], size_t *count)
{
	if (len < T10_ATA_SECTOR)
		return T10_ATA_MALFORMED;
	uint8_t sum = 0;
	for (size_t i = 0; i < T10_ATA_SECTOR; i++)
		sum = (uint8_t)(sum + sector[i]);
	if (sum != 0)
		return T10_ATA_MALFORMED;
	size_t n = 0;
	for (size_t e = 0; e < T10_ATA_SMART_ATTRS; e++) {
		/* Entry 29, the last, starts at byte 350 and ends at 361, well within the sector. */
		const uint8_t *p = sector + 2 + 12 * e;
		if (p[0] == 0)
			continue;
		struct t10_ata_attr *a = &attrs[n++];
		a->id = p[0];
		a->flags = (uint16_t)(p[1] | p[2] << 8);
		a->value = p[3];
		a->worst = p[4];
		a->raw = 0;
		/* Starts at the highest byte, p[10], and shifts down to p[5]: 0x10 in p[5] and 0x27 in
		   p[6], the rest zero, give 10000. */
		for (int b = 5; b >= 0; b--)
			a->raw = a->raw << 8 | p[5 + b];
	}
	*count = n;
	return T10_ATA_FOUND;
}

enum t10_ata_result t10_ata_find_attr(const struct t10_ata_attr *attrs, size_t count, uint8_t id,
    struct t10_ata_attr *out)
{
	const struct t10_ata_attr *found = NULL;
	for (size_t i = 0; i < count; i++) {
		const struct t10_ata_attr *a = &attrs[i];
		if (a->id != id)
			continue;
		/* Comparing with the latest match is enough, since each earlier copy was equal to it. */
		if (found != NULL &&
		    (a->flags != found->flags || a->value != found->value ||
			a->worst != found->worst || a->raw != found->raw))
			return T10_ATA_MALFORMED;
		found = a;
	}
	if (found == NULL)
		return T10_ATA_MISSING;
	*out = *found;
	return T10_ATA_FOUND;
}

enum t10_ata_result t10_ata_attr_used(const struct t10_ata_attr *a, enum t10_ata_wear how,
    int *percent)
{
	if (a->value == 0 && a->worst == 0 && a->flags == 0)
		return T10_ATA_MISSING;
	/* Applies to both rules: a raw reading is also dropped when the normalized value is 0, 254 or
	   255. */
	if (a->value == 0 || a->value >= 254)
		return T10_ATA_MISSING;
	/* A value above 100 is on another scale, and a raw value above the
	 * bound a counter: neither is a percentage used. */
	if (how == T10_ATA_WEAR_100_MINUS_VALUE && a->value <= 100) {
		*percent = 100 - (int)a->value;
		return T10_ATA_FOUND;
	}
	/* The bound is tested on the 64-bit value, before the cast to int could truncate a large
	   counter into a plausible percentage. */
	if (how == T10_ATA_WEAR_RAW && a->raw <= T10_ATA_RAW_PERCENT_MAX) {
		*percent = (int)a->raw;
		return T10_ATA_FOUND;
	}
	return T10_ATA_MISSING;
}

/* A Device Statistics page starts with a non-zero revision word and its number. */
static int stats_header_ok(const uint8_t *page, size_t len, uint8_t number)
{
	/* The length test comes first so that a short buffer is never read. */
	return len >= T10_ATA_SECTOR && (page[0] | page[1]) != 0 && page[2] == number;
}

/* Some drives return page 00h all zeros: they keep no statistics. */
static int all_zero(const uint8_t *p, size_t len)
{
	for (size_t i = 0; i < len; i++)
		if (p[i] != 0)
			return 0;
	return 1;
}

enum t10_ata_result t10_ata_stats_lists(const uint8_t *page, size_t len, uint8_t want)
{
	/* Must precede the header test, which would call a zero page malformed because its revision is
	   0. */
	if (len >= T10_ATA_SECTOR && all_zero(page, T10_ATA_SECTOR))
		return T10_ATA_MISSING;
	if (!stats_header_ok(page, len, T10_ATA_STATS_LIST))
		return T10_ATA_MALFORMED;
	/* A one-byte count from byte 9 cannot pass the 512 bytes. */
	size_t entries = page[8];
	return memchr(page + 9, want, entries) != NULL ? T10_ATA_FOUND : T10_ATA_MISSING;
}

enum t10_ata_result t10_ata_percent_used(const uint8_t *page, size_t len, int *percent)
{
	if (!stats_header_ok(page, len, T10_ATA_STATS_SSD))
		return T10_ATA_MALFORMED;
	uint8_t flags = page[STAT_OFFSET + 7];
	/* Supported is tested before Valid: flags 0xC0 yield the value, 0x80 gives T10_ATA_INVALID and
	   0x40 gives T10_ATA_MISSING. */
	if (!(flags & STAT_SUPPORTED))
		return T10_ATA_MISSING;
	if (!(flags & STAT_VALID))
		return T10_ATA_INVALID;
	*percent = page[STAT_OFFSET];
	return T10_ATA_FOUND;
}

enum t10_ata_outcome t10_ata_classify(const struct t10_sense *s)
{
	if (s->key == T10_SENSE_KEY_ILLEGAL_REQUEST)
		return T10_ATA_REFUSED;
	/* Status 0x51 with error 0x04 is an abort. Error 0x84 adds a CRC error and status 0x71 a
	   device fault, so both end as T10_ATA_FAILED. */
	if (s->has_ata && (s->status & STATUS_ERR) && (s->error & ERROR_ABRT) &&
	    !(s->error & ERROR_ICRC) && !(s->status & STATUS_DF))
		return T10_ATA_ABORTED;
	/* The sense key decides only when there are no ATA fields; otherwise it could turn a CRC error
	   rejected above into "not supported". */
	if (!s->has_ata && s->key == T10_SENSE_KEY_ABORTED_COMMAND && s->asc == 0x00 &&
	    (s->ascq == 0x00 || s->ascq == 0x1D))
		return T10_ATA_ABORTED;
	return T10_ATA_FAILED;
}
