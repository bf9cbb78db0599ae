/* SPDX-License-Identifier: MIT */
/* Fuzzes the log parameter walker: any bytes, never a read past the area. */
#include <stdlib.h>
#include <string.h>

#include "t10_log.h"

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	/* An exact-size copy, so that ASan sees any over-read. */
	uint8_t *area = malloc(size ? size : 1);
	if (area == NULL)
		return 0;
	memcpy(area, data, size);

	const uint8_t *value = NULL;
	size_t value_len = 0;
	int percent = -1;
	if (t10_find_param(area, size, 0x0001, &value, &value_len) == T10_FOUND &&
	    (value < area || value + value_len > area + size))
		abort();
	if (t10_percent_used(area, size, &percent) == T10_FOUND && (percent < 0 || percent > 255))
		abort();
	(void)t10_lists_page(area, size, 0x11);
	free(area);
	return 0;
}
