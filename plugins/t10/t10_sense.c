/* SPDX-License-Identifier: MIT */
/* Decoding of fixed and descriptor sense data, with the ATA fields. */
#include "t10_sense.h"

#include <stdint.h>
#include <string.h>

/* The ATA Status Return descriptor among the descriptors of 72h/73h sense. */
static void find_status_return(const uint8_t *sense, size_t len, struct t10_sense *out)
{
	size_t end = 8 + (size_t)sense[7];
	if (end > len)
		end = len;
	for (size_t at = 8; at + 2 <= end; at += 2 + (size_t)sense[at + 1]) {
		if (sense[at] == 0x09 && sense[at + 1] >= 0x0C && at + 14 <= end) {
			out->has_ata = 1;
			out->error = sense[at + 3];
			out->status = sense[at + 13];
			return;
		}
	}
}

int t10_sense_decode(const uint8_t *sense, size_t len, struct t10_sense *out)
{
	memset(out, 0, sizeof *out);
	if (sense == NULL || len < 1)
		return -1;
	uint8_t code = sense[0] & 0x7F;
	if (code == 0x72 || code == 0x73) {
		if (len < 2)
			return -1;
		out->key = sense[1] & 0x0F;
		if (len >= 4) {
			out->asc = sense[2];
			out->ascq = sense[3];
		}
		if (len >= 8)
			find_status_return(sense, len, out);
		return 0;
	}
	if (code != 0x70 && code != 0x71)
		return -1;
	if (len < 3)
		return -1;
	out->key = sense[2] & 0x0F;
	if (len >= 14) {
		out->asc = sense[12];
		out->ascq = sense[13];
	}
	if (len >= 7 && (sense[3] | sense[4] | sense[5] | sense[6]) != 0) {
		out->has_ata = 1;
		out->error = sense[3];
		out->status = sense[4];
	} else if (len >= 10 && sense[9] != 0) {
		/* Linux libata's layout: ERROR, STATUS, DEVICE, COUNT from byte 8. */
		out->has_ata = 1;
		out->error = sense[8];
		out->status = sense[9];
	}
	return 0;
}
