/* SPDX-License-Identifier: MIT */
/* Bounds-checked walks over SCSI log page parameters. */
#include "t10_log.h"

enum { PARAM_HEADER_LEN = 4, PERCENT_VALUE_LEN = 4 };

enum t10_walk_result t10_find_param(const uint8_t *params, size_t len, uint16_t code,
    const uint8_t **value, size_t *value_len)
{
	const uint8_t *found = NULL;
	size_t found_len = 0;
	size_t off = 0;

	/* The whole page is walked, so a page malformed after the wanted
	 * parameter is still reported as malformed. */
	while (off < len) {
		if (len - off < PARAM_HEADER_LEN)
			return T10_MALFORMED;
		const uint8_t *p = params + off;
		size_t plen = p[3];
		if (plen > len - off - PARAM_HEADER_LEN)
			return T10_MALFORMED;
		if (found == NULL && (uint16_t)((p[0] << 8) | p[1]) == code) {
			found = p + PARAM_HEADER_LEN;
			found_len = plen;
		}
		off += PARAM_HEADER_LEN + plen;
	}
	if (found == NULL)
		return T10_MISSING;
	*value = found;
	*value_len = found_len;
	return T10_FOUND;
}

enum t10_walk_result t10_percent_used(const uint8_t *params, size_t len, int *percent)
{
	const uint8_t *value;
	size_t value_len;
	enum t10_walk_result r = t10_find_param(params, len, T10_PARAM_PERCENT_USED, &value,
	    &value_len);

	if (r != T10_FOUND)
		return r;
	if (value_len < PERCENT_VALUE_LEN)
		return T10_MALFORMED;
	*percent = value[PERCENT_VALUE_LEN - 1];
	return T10_FOUND;
}

int t10_lists_page(const uint8_t *pages, size_t len, uint8_t page)
{
	for (size_t i = 0; i < len; i++)
		if ((pages[i] & 0x3F) == page)
			return 1;
	return 0;
}
