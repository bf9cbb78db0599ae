/* SPDX-License-Identifier: MIT */
/*
 * Emulated ATA drives behind a SCSI/ATA Translation layer: the "ata-*"
 * keywords of a drive description, and the commands such a drive answers
 * (ATA PASS-THROUGH (16) of IDENTIFY DEVICE, READ LOG EXT, READ LOG DMA EXT,
 * SMART READ LOG, SMART READ DATA and SMART READ THRESHOLDS; LOG SENSE
 * refused as Linux's libata refuses it).
 */
#ifndef LIBSCSI_EMU_ATA_H
#define LIBSCSI_EMU_ATA_H

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "emu_keywords.h"

namespace libscsi {

struct emu_drive;
struct scsi_reply;

constexpr size_t emu_ata_page_len = 512;
constexpr size_t emu_ata_max_pages = 32;   /* described log pages per drive */
constexpr size_t emu_ata_smart_attrs = 30; /* entries of the SMART attribute table */

/* The layout of the sense data of an aborted ATA command. */
enum class emu_ata_sense { fixed, descriptor, legacy };

struct emu_ata_page {
	uint8_t log;			/* log address */
	uint16_t page;			/* page number */
	uint8_t data[emu_ata_page_len]; /* the bytes given, the rest zero */
};

/* One row of the SMART attribute table. */
struct emu_ata_attr {
	uint8_t id, value, worst, thresh;
	uint16_t flags;
	uint64_t raw; /* 56 bits: bytes 5-11 of the entry */
};

struct emu_ata {
	char model[40];	     /* space-padded */
	char firmware[8];    /* "ata-firmware", space-padded */
	bool has_firmware;   /* given: else the revision is the firmware */
	bool gpl;	     /* General Purpose Logging feature set */
	bool smart_disabled; /* SMART supported but disabled */
	emu_ata_sense sense;
	size_t npages;
	emu_ata_page pages[emu_ata_max_pages];
	size_t nattrs;
	emu_ata_attr attrs[emu_ata_smart_attrs];
	bool smart_raw;		 /* smart_data given as bytes */
	emu_ata_page smart_data; /* SMART READ DATA's sector, when given */
};

/* The parser's ATA state while a description is read. */
struct emu_ata_parse {
	int current = -1;	/* the page whose bytes are read, -1 none, -2 SMART data */
	bool attr_rows = false; /* attribute rows are read */
	size_t fill = 0;
	keywords_given given = {}; /* of the ATA keywords */
	bool saw_vendor = false, saw_product = false,
	     saw_revision = false; /* set by the SCSI part */
};

/* Row @i of the ATA drive keyword table; its word is empty past the last row. */
keyword_info emu_ata_keyword(size_t i);

/*
 * Offers one line of a description (comment removed: its first word @word,
 * the rest @rest, the whole @body) to the ATA part. Returns 1 when the line
 * was an ATA keyword or a page's bytes, 0 when it is not the ATA part's, -1
 * with a message in @msg, -2 when memory runs out.
 */
int emu_ata_line(emu_ata_parse *p, emu_drive *drive, std::string_view word, std::string_view rest,
    std::string_view body, char *msg, size_t msglen);

/* Completes an ATA drive after the last line: 0, or -1 with a message. */
int emu_ata_finish(const emu_ata_parse *p, emu_drive *drive, char *msg, size_t msglen);

/* Releases the ATA part of a drive. */
void emu_ata_free(emu_drive *drive);

/* Answers @cdb when it is one the ATA drive handles itself; false otherwise. */
bool emu_ata_exec(const emu_drive *drive, const uint8_t *cdb, size_t cdblen, uint8_t *buf,
    size_t buflen, scsi_reply *r);

/*
 * Reads one SMART attribute row (@line, as smartctl prints it) into the
 * table of @ata. Returns 1, or -1 with a message in @msg.
 */
int emu_ata_attr_row(emu_ata *ata, std::string_view line, char *msg, size_t msglen);

/* Whether @body (first word @word) is a heading of a pasted attribute table. */
bool emu_ata_table_heading(std::string_view word, std::string_view body);

/* Ends the ATA PASS-THROUGH @cdb as the device's abort, in @ata's sense layout. */
void emu_ata_aborted(const emu_ata *ata, const uint8_t *cdb, scsi_reply *r);

} // namespace libscsi

#endif
