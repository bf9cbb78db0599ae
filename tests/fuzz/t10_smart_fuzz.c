/* SPDX-License-Identifier: MIT */
/*
 * Fuzzes the SMART attribute sector decoding and the wear read from each
 * entry: never a read past the bytes, entries in range, a repeated ID found
 * only when its copies agree, a wear figure only for a normalized value in
 * use and only within 0..100.
 */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "t10_ata.h"

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	/* An exact-size copy, so that ASan sees any over-read. */
	uint8_t *area = malloc(size ? size : 1);
	if (area == NULL)
		return 0;
	memcpy(area, data, size);
	/* Most inputs would fail the checksum: make half of them pass it. */
	if (size >= T10_ATA_SECTOR && (area[0] & 1)) {
		uint8_t sum = 0;
		for (size_t i = 0; i < T10_ATA_SECTOR - 1; i++)
			sum = (uint8_t)(sum + area[i]);
		area[T10_ATA_SECTOR - 1] = (uint8_t)-sum;
	}

	struct t10_ata_attr attrs[T10_ATA_SMART_ATTRS];
	size_t n = 99;
	enum t10_ata_result r = t10_ata_smart_attrs(area, size, attrs, &n);
	if (r != T10_ATA_FOUND && n != 99)
		abort();
	if (r == T10_ATA_FOUND) {
		if (n > T10_ATA_SMART_ATTRS)
			abort();
		for (size_t i = 0; i < n; i++) {
			if (attrs[i].id == 0 || attrs[i].raw > 0xFFFFFFFFFFFFull)
				abort();
			/* The lookup finds an ID exactly when every copy of it is equal. */
			int differ = 0;
			for (size_t k = 0; k < n; k++)
				if (attrs[k].id == attrs[i].id &&
				    (attrs[k].flags != attrs[i].flags ||
					attrs[k].value != attrs[i].value ||
					attrs[k].worst != attrs[i].worst ||
					attrs[k].raw != attrs[i].raw))
					differ = 1;
			struct t10_ata_attr found;
			enum t10_ata_result f = t10_ata_find_attr(attrs, n, attrs[i].id, &found);
			if (f != (differ ? T10_ATA_MALFORMED : T10_ATA_FOUND))
				abort();
			if (f == T10_ATA_FOUND &&
			    memcmp(&found.raw, &attrs[i].raw, sizeof found.raw) != 0)
				abort();
			int used = 1000;
			if (t10_ata_attr_used(&attrs[i], T10_ATA_WEAR_100_MINUS_VALUE, &used) ==
			    T10_ATA_FOUND) {
				if (attrs[i].value == 0 || attrs[i].value > 100 ||
				    used != 100 - attrs[i].value)
					abort();
			} else if (used != 1000) {
				abort();
			}
			used = -1;
			if (t10_ata_attr_used(&attrs[i], T10_ATA_WEAR_RAW, &used) ==
				T10_ATA_FOUND &&
			    (used < 0 || used > T10_ATA_RAW_PERCENT_MAX ||
				(uint64_t)used != attrs[i].raw))
				abort();
		}
		/* An ID that is not listed is missing. */
		for (unsigned id = 1; id <= 255; id++) {
			int listed = 0;
			for (size_t i = 0; i < n; i++)
				listed |= attrs[i].id == id;
			struct t10_ata_attr found;
			if (!listed &&
			    t10_ata_find_attr(attrs, n, (uint8_t)id, &found) != T10_ATA_MISSING)
				abort();
		}
	}
	free(area);
	return 0;
}
