/* SPDX-License-Identifier: MIT */
/*
 * What the generic plug-in hands ssd-health besides the two answers: the
 * pairs its answers carry, and the drive-table report that ssd-health
 * --list asks t10.so for, with the keys and values of its list. t10.c and
 * the tool both build against this header, and it is all the tool sees of
 * the plug-in's sources. It is not installed: nothing but the tool reads
 * these pairs, and the library ignores them.
 */
#ifndef T10_KEYS_H
#define T10_KEYS_H

#ifdef __cplusplus
extern "C" {
#endif

/* The generic plug-in's file in the plug-in directory. */
#define T10_PLUGIN_FILE "t10.so"

/* Pairs of the answers, beside "endurance" and "ssd-use-case" (strings). */
#define T10_KEY_ENDURANCE_SOURCE "endurance-source" /* which source answered */
#define T10_KEY_USE_CASE_SOURCE	 "use-case-source"  /* the table entry, "FILE:LINE" */

/*
 * The drive-table report, exported by t10.so under the name
 * T10_DRIVE_TABLE_REPORT: the list it leaves in *outp (a libnvpair
 * nvlist_t) holds the keys below, and its "endurance-source" says which
 * source the endurance query would read.
 */
#define T10_DRIVE_TABLE_REPORT "t10_drive_table_report"
struct nvlist;
typedef int t10_drive_table_report_f(const char *path, struct nvlist **outp);

/* The report's keys: strings unless said otherwise. */
#define T10_KEY_DRIVE_CLASS	    "drive-class"  /* one of T10_DRIVE_CLASS_* */
#define T10_KEY_DRIVE_VENDOR	    "drive-vendor" /* INQUIRY vendor; empty for ATA */
#define T10_KEY_DRIVE_MODEL	    "drive-model"
#define T10_KEY_DRIVE_FIRMWARE	    "drive-firmware"
#define T10_KEY_TABLE_MATCHES	    "drive-table-matches"	/* string array, "FILE:LINE" */
#define T10_KEY_TABLE_MATCHES_TOTAL "drive-table-matches-total" /* uint64, listed or not */
#define T10_KEY_TABLE_ERRORS	    "drive-table-errors"	/* string array */
#define T10_KEY_TABLE_ERRORS_TOTAL  "drive-table-errors-total"	/* uint64, listed or not */
#define T10_KEY_TABLE_WEAR_FROM	    "drive-table-wear-from"	/* entry giving each field */
#define T10_KEY_TABLE_DEVSTATS_FROM "drive-table-device-statistics-from"
#define T10_KEY_TABLE_USE_CASE_FROM "drive-table-use-case-from"
#define T10_KEY_TABLE_USE_CASE	    "drive-table-use-case" /* the label answered, or empty */
#define T10_KEY_TABLE_DWPD	    "drive-table-dwpd"	   /* the rating, or empty */

/* The values of T10_KEY_DRIVE_CLASS. */
#define T10_DRIVE_CLASS_ATA  "ATA"
#define T10_DRIVE_CLASS_SCSI "SCSI"
#define T10_DRIVE_CLASS_NVME "NVMe"

#ifdef __cplusplus
}
#endif

#endif /* T10_KEYS_H */
