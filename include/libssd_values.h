/* SPDX-License-Identifier: MIT */
/*
 * The values libssd shares with calling programs and plug-ins: its result
 * codes and the use-case labels. libssd.h and libssd_lsi.h include this
 * header; it needs nothing else, so a program or a source file that uses
 * only these values (and cannot take libnvpair's headers) includes it alone.
 */
#ifndef LIBSSD_VALUES_H
#define LIBSSD_VALUES_H

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes of the host. */
typedef enum ssd_return_code {
	SSDRC_NO_MEMORY = 1000,
	SSDRC_NOT_SUPPORTED = 1001,
	SSDRC_PLUGIN_OPEN = 1002,
	SSDRC_PLUGIN_INIT = 1003,
	SSDRC_PLUGIN_FINI = 1004,
	SSDRC_PLUGIN_METH_NOT_FOUND = 1005,
	SSDRC_PLUGIN_METH_UNEXPECTED = 1006,
	SSDRC_DISK_OPEN = 1007,
	SSDRC_ENDURANCE_NOT_SUPPORTED = 1008,
	SSDRC_INVALID_PATH = 1009
} ssd_return_code;

/* Result codes of the SCSI interface layer. */
typedef enum lsi_return_code {
	LSIRC_NO_MEMORY = 4000,
	LSIRC_INIT_FAILED = 4001,
	LSIRC_TARGET_OPEN_FAILED = 4002,
	LSIRC_COMMAND_FAILED = 4003,
	LSIRC_VALIDATION_FAILED = 4004
} lsi_return_code;

/* The use-case labels that ssd_calculate_use_case() gives. */
#define SSD_USE_CASE_WRITE_INTENSIVE "write-intensive"
#define SSD_USE_CASE_MIXED_USE	     "mixed-use"
#define SSD_USE_CASE_READ_INTENSIVE  "read-intensive"

#ifdef __cplusplus
}
#endif

#endif /* LIBSSD_VALUES_H */
