/* SPDX-License-Identifier: MIT */
/* Walking the parameters of a SCSI log page, bounds-checked. */
#ifndef T10_LOG_H
#define T10_LOG_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Solid State Media log page and its Percentage Used Endurance Indicator. */
#define T10_PAGE_SUPPORTED     0x00
#define T10_PAGE_SSD_MEDIA     0x11
#define T10_PARAM_PERCENT_USED 0x0001

enum t10_walk_result {
	T10_FOUND = 0, /* the parameter is there, value in bounds */
	T10_MISSING,   /* the page is well formed but lacks it */
	T10_MALFORMED  /* a parameter header or value overruns the page */
};

/*
 * t10_find_param() - find a log parameter by code.
 * @params: the parameter area of a page (after its 4-byte header).
 * @len: its length, the page length of the header.
 * @code: the parameter code wanted.
 * @value: receives the value's address on T10_FOUND.
 * @value_len: receives the value's length on T10_FOUND.
 *
 * Every parameter is a 4-byte header (code, control, length) and that many
 * value bytes; a header or value that would pass the end of the area makes
 * the page malformed, wherever it lies. The first parameter of @code counts.
 * Nothing past @len is ever read.
 */
enum t10_walk_result t10_find_param(const uint8_t *params, size_t len, uint16_t code,
    const uint8_t **value, size_t *value_len);

/*
 * t10_percent_used() - the endurance indicator of a Solid State Media page.
 * @params, @len: the page's parameter area.
 * @percent: receives the indicator (0..255 as the drive reports it).
 *
 * Return: T10_FOUND; T10_MISSING when parameter 0x0001 is absent;
 * T10_MALFORMED when the page is malformed or the value is shorter than
 * 4 bytes (the indicator is the last byte of the 4-byte value).
 */
enum t10_walk_result t10_percent_used(const uint8_t *params, size_t len, int *percent);

/*
 * t10_lists_page() - whether a Supported Log Pages page lists a page code.
 * @pages, @len: the page's parameter area, one page code a byte.
 * @page: the page code (bits 5-0).
 */
int t10_lists_page(const uint8_t *pages, size_t len, uint8_t page);

#ifdef __cplusplus
}
#endif

#endif
