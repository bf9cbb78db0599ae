/* SPDX-License-Identifier: MIT */
/* Passes the debug switch values other than B_TRUE, as C callers may. */
#include "libssd.h"

void set_debug_from_c(int value);
int get_debug_from_c(void);

void set_debug_from_c(int value)
{
	ssd_set_debug((boolean_t)value);
}

int get_debug_from_c(void)
{
	return (int)ssd_get_debug();
}
