/* SPDX-License-Identifier: MIT */
/* An object with a function it cannot resolve: lazy binding loads it. */
int kit_missing(void);
int kit_calls_missing(void);

int kit_calls_missing(void)
{
	return kit_missing();
}
