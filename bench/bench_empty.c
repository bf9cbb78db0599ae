/* SPDX-License-Identifier: MIT */
/* An empty trace function in a shared object of its own: the floor of a
 * trace call into libssd with the debug switch off. */
#include <stdarg.h>

__attribute__((visibility("default"))) void bench_empty_trace(const char *fmt, ...);

void bench_empty_trace(const char *fmt, ...)
{
	(void)fmt;
}
