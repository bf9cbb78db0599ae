/* SPDX-License-Identifier: MIT */
/*
 * Fuzzes the ATA decoding: the same bytes as IDENTIFY DEVICE data, Device
 * Statistics pages 00h and 07h and sense data; never a read past them, and
 * every answer within its range.
 */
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

	int gpl = -1;
	enum t10_ata_result r = t10_ata_identify(area, size, &gpl);
	if (r == T10_ATA_FOUND && gpl != 0 && gpl != 1)
		abort();
	if (r != T10_ATA_FOUND && gpl != -1)
		abort();

	r = t10_ata_stats_lists(area, size, T10_ATA_STATS_SSD);
	if (r != T10_ATA_FOUND && r != T10_ATA_MISSING && r != T10_ATA_MALFORMED)
		abort();

	int percent = -1;
	r = t10_ata_percent_used(area, size, &percent);
	if ((r == T10_ATA_FOUND) != (percent >= 0) || percent > 255)
		abort();

	struct t10_sense s;
	if (t10_sense_decode(area, size, &s) == 0) {
		enum t10_ata_outcome o = t10_ata_classify(&s);
		if (o != T10_ATA_ABORTED && o != T10_ATA_REFUSED && o != T10_ATA_FAILED)
			abort();
		if (s.key > 0x0F || (s.has_ata != 0 && s.has_ata != 1))
			abort();
	}
	free(area);
	return 0;
}
