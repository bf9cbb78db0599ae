/* SPDX-License-Identifier: MIT */
/*
 * The generic plug-in's traces and dumps. They go through the SCSI
 * context's hooks, as the layer's own do, so that every line the plug-in
 * writes takes one route; t10.so installs libssd's trace functions there.
 */
#ifndef T10_TRACE_H
#define T10_TRACE_H

#include <stdarg.h>
#include <stddef.h>

#include "libssd.h"
#include "libssd_lsi.h"

/* A trace line through @lsi's trace hook, if it has one. */
static inline void t10_trace(lsi_data_t *lsi, const char *fmt, ...) SSD_PRINTF(2, 3);

static inline void t10_trace(lsi_data_t *lsi, const char *fmt, ...)
{
	va_list ap;
	if (lsi->lsid_dprintf == NULL)
		return;
	va_start(ap, fmt);
	lsi->lsid_dprintf(fmt, ap);
	va_end(ap);
}

/* A hex dump of @len bytes of @buf, after @label unless null, through @lsi's dump hook. */
static inline void t10_dump(lsi_data_t *lsi, const char *label, const void *buf, size_t len)
{
	if (lsi->lsid_ddump != NULL)
		lsi->lsid_ddump(label, buf, len);
}

#endif
