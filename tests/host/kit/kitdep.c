/* SPDX-License-Identifier: MIT */
/* The library dlopen_by_name.c finds through its run path. */
int kit_dep_answer(void);

int kit_dep_answer(void)
{
	return 42;
}
