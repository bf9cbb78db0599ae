/* SPDX-License-Identifier: MIT */
/*
 * Fuzzes the drive table's line parser and matching: each line of the
 * input parsed and applied to a fixed drive of each class; never a read
 * past the line, an entry that says something (no wear on a SCSI or NVMe
 * entry), a rule within its ranges, untouched by another class's entries.
 */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "t10_table.h"

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	struct t10_drive_rule rule = { 0 };
	rule.dwpd_tenths = -1;
	size_t at = 0;
	while (at < size) {
		const uint8_t *nl = memchr(data + at, '\n', size - at);
		size_t len = nl != NULL ? (size_t)(nl - (data + at)) : size - at;
		/* An exact-size copy of the line, NUL-terminated as the reader gives it. */
		char *line = malloc(len + 1);
		if (line == NULL)
			return 0;
		memcpy(line, data + at, len);
		line[len] = '\0';
		struct t10_table_entry e;
		char msg[160];
		msg[0] = '\0';
		int rc = t10_table_parse_line(line, &e, msg, sizeof msg);
		if (rc < -1 || rc > 1 || (rc == -1 && msg[0] == '\0'))
			abort();
		if (rc == 1) {
			if (e.model == NULL || (!e.has_wear && !e.has_devstats && !e.has_use_case))
				abort();
			if (e.has_use_case && e.label == NULL &&
			    (e.dwpd_tenths < 0 || e.dwpd_tenths > 10000))
				abort();
			/* wear is ATA-only; a SCSI entry names its vendor */
			if (e.cls != T10_DRIVE_ATA && (e.has_wear || e.has_devstats))
				abort();
			if ((e.cls == T10_DRIVE_SCSI) != (e.vendor != NULL))
				abort();
			const struct t10_drive_id drives[] = {
				{ T10_DRIVE_ATA, "", "Samsung SSD 850 PRO 256GB", "EXM02B6Q" },
				{ T10_DRIVE_SCSI, "SEAGATE", "XS1600ME70004", "0004" },
				{ T10_DRIVE_NVME, "", "SAMSUNG MZQLB960HAJR-00007", "EDA5202Q" },
				{ e.cls, e.vendor != NULL ? e.vendor : "", e.model,
				    e.firmware != NULL ? e.firmware : "" },
			};
			for (size_t i = 0; i < sizeof drives / sizeof drives[0]; i++) {
				struct t10_drive_rule before = rule;
				int matched = t10_table_apply(&e, &drives[i], &rule);
				/* an entry of another class leaves the rule alone */
				if (drives[i].cls != e.cls &&
				    (matched || memcmp(&before, &rule, sizeof rule) != 0))
					abort();
			}
		}
		if (rule.attr == 0 && rule.wear != T10_ATA_WEAR_NONE)
			abort();
		if (rule.dwpd_tenths < -1 || rule.dwpd_tenths > 10000)
			abort();
		free(line);
		at += len + 1;
	}
	return 0;
}
