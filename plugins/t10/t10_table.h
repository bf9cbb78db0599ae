/* SPDX-License-Identifier: MIT */
/*
 * The generic plug-in's drive table: what it knows about drive models (of
 * ATA drives, which SMART attribute tells the wear and whether the Device
 * Statistics can be trusted; of ATA, SCSI and NVMe drives, the use case),
 * read from a shipped file and an operator's drop-in directory. The format
 * is in t10-drives(5).
 */
#ifndef T10_TABLE_H
#define T10_TABLE_H

#include <stddef.h>
#include <stdint.h>

#include "t10_ata.h"

#ifdef __cplusplus
extern "C" {
#endif

#define T10_TABLE_LINE_MAX    1024	     /* longest line, newline included */
#define T10_TABLE_NOTES	      16	     /* matching entries kept for the listing */
#define T10_TABLE_ERRORS      64	     /* errors kept for the listing */
#define T10_TABLE_FILE_ERRORS 8		     /* errors kept of one file; the rest are counted */
#define T10_TABLE_NOTE_LEN    320	     /* "FILE:LINE: message" */
#define T10_TABLE_FILES_MAX   256	     /* drop-in files read at most */
#define T10_TABLE_SIZE_MAX    (1024L * 1024) /* a larger table file is refused */

/* The kinds of drive an entry matches, by how the plug-in reaches them. */
enum t10_drive_class {
	T10_DRIVE_ATA,	/* behind a SCSI/ATA Translation layer: IDENTIFY DEVICE */
	T10_DRIVE_SCSI, /* SCSI: standard INQUIRY data */
	T10_DRIVE_NVME	/* NVMe through libscsi's translation: Identify Controller */
};

/* A drive as the table matches it; the strings are trimmed of spaces. */
struct t10_drive_id {
	enum t10_drive_class cls;
	const char *vendor;   /* SCSI: the vendor identification; unused otherwise */
	const char *model;    /* ATA model, SCSI product identification, NVMe model number */
	const char *firmware; /* ATA firmware, SCSI product revision, NVMe firmware revision */
};

/* One line of the table, pointing into the line it was parsed from. */
struct t10_table_entry {
	enum t10_drive_class cls; /* by the entry's first keyword */
	const char *vendor;	  /* SCSI: pattern of the vendor ("scsi-vendor") */
	const char *model;	  /* pattern of the model or product ("model", "scsi-product",
				   * "nvme-model") */
	const char *firmware;	  /* pattern of the revision ("firmware", "scsi-revision",
				   * "nvme-firmware"), or null */
	int has_wear;		  /* "wear" given (ATA only) */
	uint8_t attr;		  /* its attribute ID; 0 for "wear none" */
	enum t10_ata_wear wear;	  /* how the attribute reads */
	int has_devstats;	  /* "device-statistics" given (ATA only) */
	int devstats_unreliable;
	int has_use_case;  /* "use-case" or "dwpd" given */
	const char *label; /* the use-case label, or null */
	int dwpd_tenths;   /* the rating in tenths of a drive write per day, or -1 */
};

/* What the entries matching one drive say together: each field from the
 * last matching entry that gives it. */
struct t10_drive_rule {
	uint8_t attr; /* wear attribute ID, 0 for none */
	enum t10_ata_wear wear;
	int devstats_unreliable;
	char label[16];	 /* use-case label, or empty */
	int dwpd_tenths; /* rating, or -1; the label wins when both are given */
};

/*
 * The rule for one drive, with the entries that made it, the entry each
 * field comes from, and the errors met.
 */
struct t10_table_result {
	struct t10_drive_rule rule;
	char wear_from[T10_TABLE_NOTE_LEN];	/* "FILE:LINE" giving the attribute, or empty */
	char devstats_from[T10_TABLE_NOTE_LEN]; /* ... giving device-statistics, or empty */
	char use_case_from[T10_TABLE_NOTE_LEN]; /* ... giving the use case, or empty */
	size_t nmatches;			/* matching entries, also past those kept */
	char matches[T10_TABLE_NOTES][T10_TABLE_NOTE_LEN]; /* "FILE:LINE" */
	size_t nerrors;					   /* errors, also past those kept */
	/* "FILE:LINE: message" of a malformed line, "FILE: message" of a file
	 * that cannot be read, "FILE: N more errors" past a file's first ones */
	char errors[T10_TABLE_ERRORS][T10_TABLE_NOTE_LEN];
};

/*
 * t10_table_parse_line() - parse one line of the table.
 * @line: the line without its newline; modified (tokens are cut out in
 *        place) and pointed into by @e.
 * @e: receives the entry on 1; zero-filled first.
 * @msg, @msglen: receive why the line is malformed on -1.
 *
 * Return: 1 for an entry; 0 for a blank or comment line; -1 when malformed.
 */
int t10_table_parse_line(char *line, struct t10_table_entry *e, char *msg, size_t msglen);

/*
 * t10_table_apply() - merge an entry into a drive's rule when it matches.
 * @e: a parsed entry.
 * @id: the drive.
 * @rule: updated with every field @e gives, when @e matches.
 *
 * Return: 1 when @e matches the drive: the entry is of the drive's class,
 * and its patterns (model or product, the SCSI vendor, and the revision
 * when it has one) match as fnmatch() with no flags; else 0.
 */
int t10_table_apply(const struct t10_table_entry *e, const struct t10_drive_id *id,
    struct t10_drive_rule *rule);

/*
 * t10_table_rating() - the rating ssd_calculate_use_case() classifies for
 * a rated endurance: the drive writes per day in tenths, divided by 4 and
 * rounded down. Less than 2.4 DWPD is then "read-intensive" (1 DWPD gives
 * 2), 2.4 to 9.9 "mixed-use" (3 gives 7), 10 and more "write-intensive"
 * (10 gives 25), as vendors class 1, 3 and 10 DWPD.
 * @dwpd_tenths: 0 or more.
 *
 * Return: the rating.
 */
int t10_table_rating(int dwpd_tenths);

/*
 * t10_table_load() - read the table for one drive: @file, then the files
 * of @dir whose names end in ".conf" (not starting with "."), in strcmp()
 * order, so that later entries win. A file that cannot be read (missing,
 * not a regular file, not permitted, larger than T10_TABLE_SIZE_MAX), a
 * directory that exists but cannot be read, the files past
 * T10_TABLE_FILES_MAX and each malformed line are recorded as errors and
 * skipped; a missing directory is none. A byte-order mark (EF BB BF) at the
 * start of a file is skipped.
 * @file: the shipped table.
 * @dir: the drop-in directory.
 * @id: the drive.
 * @out: receives the rule (no attribute, Device Statistics trusted, no use
 *       case to start with), the matching entries and the errors; the lists
 *       hold their counts' first entries (at most the kept ones) only.
 *
 * Return: 0; -1 when memory for the directory's names runs out (nothing is
 * kept then).
 */
int t10_table_load(const char *file, const char *dir, const struct t10_drive_id *id,
    struct t10_table_result *out);

#ifdef __cplusplus
}
#endif

#endif
