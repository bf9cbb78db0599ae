/* SPDX-License-Identifier: MIT */
/*
 * Emulated drives: a drive description (a small line-oriented text) parsed
 * (emu_parse.cc) into a model that answers SCSI commands (emu_drive.cc):
 * standard INQUIRY, LOG SENSE for the pages it lists, refused pages, vital
 * product data pages 00h and 80h (the latter only with a serial number),
 * and nothing else; an ATA or NVMe drive answers as emu_ata.h and
 * emu_nvme.h say.
 */
#ifndef LIBSCSI_EMU_DRIVE_H
#define LIBSCSI_EMU_DRIVE_H

#include <cstddef>
#include <cstdint>

#include "emu_keywords.h"
#include "scsi_reply.h"

namespace libscsi {

constexpr size_t emu_log_pages = 64;		/* page codes 0x00..0x3F */
constexpr size_t emu_max_page_len = 4 + 0xFFFF; /* header + largest page length */
constexpr size_t emu_max_serial = 64;		/* Unit Serial Number bytes kept */

struct emu_ata;

/* Where a page code's bytes lie in its drive's page_bytes. */
struct emu_page {
	uint32_t offset; /* of its first byte */
	uint32_t len;	 /* the page as the drive returns it, header included; 0: none */
	bool refused;	 /* LOG SENSE of it ends in CHECK CONDITION */
};

struct emu_nvme;

struct emu_drive {
	char vendor[8]; /* space-padded, as INQUIRY reports them */
	char product[16];
	char revision[4];
	char serial[emu_max_serial]; /* as written, not padded */
	size_t serial_len;	     /* 0: the drive has no Unit Serial Number page */
	/*
	 * Every described page, one after another, in one allocation (or
	 * null): the record stays small enough for the allocator's per-thread
	 * cache, and a drive costs one allocation for all its pages.
	 */
	uint8_t *page_bytes;
	emu_page pages[emu_log_pages];
	emu_nvme *nvme; /* an NVMe drive's description (emu_nvme.h); or null */
	emu_ata *ata;	/* an ATA drive behind a SCSI/ATA Translation layer, or null */
};

/* The bytes of page @code (below emu_log_pages) of @drive; null when it has none. */
inline const uint8_t *emu_page_data(const emu_drive *drive, size_t code)
{
	const emu_page &page = drive->pages[code];
	return page.len != 0 ? drive->page_bytes + page.offset : nullptr;
}

/* Room for a parse message: the description's name and line, and a list of every keyword. */
constexpr size_t emu_message_len = 512;

/* Row @i of the SCSI drive keyword table; its word is empty past the last row. */
keyword_info emu_scsi_keyword(size_t i);

/*
 * Parses @len bytes of @text (a description named @name in messages) into
 * @drive. Returns 0; or -1 with a message "NAME:LINE: what" in @err (of
 * emu_message_len bytes, or cut short), or -2
 * when memory runs out. On failure nothing stays allocated.
 */
int emu_parse(const char *text, size_t len, const char *name, emu_drive *drive, char *err,
    size_t errlen);

/*
 * Releases what a parsed drive holds (its pages, its NVMe and ATA parts),
 * leaving it empty; the record itself stays the caller's.
 */
void emu_free(emu_drive *drive);

/*
 * Runs the command block @cdb (@cdblen bytes) against @drive, transferring
 * at most @buflen bytes into @buf.
 */
void emu_exec(const emu_drive *drive, const uint8_t *cdb, size_t cdblen, uint8_t *buf,
    size_t buflen, scsi_reply *result);

} // namespace libscsi

#endif
