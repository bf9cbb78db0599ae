/* SPDX-License-Identifier: MIT */
/*
 * Preloaded into a whole program: from the Nth allocation on (SSD_FAIL_FROM,
 * 1-based, counted from the program's start), every malloc, calloc, realloc
 * and aligned allocation fails with ENOMEM, as when the heap is exhausted
 * for good. SSD_FAIL_FROM=0 fails nothing. With SSD_FAIL_COUNT=FILE the
 * number of allocations made, and whether one failed, are written to FILE
 * at exit. The real allocator is glibc's, reached by its internal names, so
 * nothing needs looking up first.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *__libc_memalign(size_t, size_t);
void __libc_free(void *);

static unsigned long fail_from, counted;
static int failed;

__attribute__((constructor)) static void arm(void)
{
	const char *n = getenv("SSD_FAIL_FROM");
	if (n != NULL)
		fail_from = strtoul(n, NULL, 10);
}

__attribute__((destructor)) static void report(void)
{
	const char *path = getenv("SSD_FAIL_COUNT");
	if (path == NULL)
		return;
	char line[64];
	const int len = snprintf(line, sizeof line, "%lu %s\n", counted,
	    failed ? "failed" : "none");
	const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
	if (fd >= 0) {
		if (write(fd, line, (size_t)len) != len)
			perror("fail_from_preload: cannot write the count");
		close(fd);
	}
}

/* Counts one allocation: 1 when it is to fail. */
static int fails(void)
{
	counted++;
	if (fail_from == 0 || counted < fail_from)
		return 0;
	failed = 1;
	errno = ENOMEM;
	return 1;
}

void *malloc(size_t n)
{
	return fails() ? NULL : __libc_malloc(n);
}

void *calloc(size_t n, size_t size)
{
	return fails() ? NULL : __libc_calloc(n, size);
}

void *realloc(void *p, size_t n)
{
	if (p == NULL || n != 0)
		if (fails())
			return NULL;
	return __libc_realloc(p, n);
}

void *reallocarray(void *p, size_t n, size_t size)
{
	if (size != 0 && n > SIZE_MAX / size) {
		errno = ENOMEM;
		return NULL;
	}
	return realloc(p, n * size);
}

void *memalign(size_t align, size_t n)
{
	return fails() ? NULL : __libc_memalign(align, n);
}

void *aligned_alloc(size_t align, size_t n)
{
	return memalign(align, n);
}

int posix_memalign(void **out, size_t align, size_t n)
{
	if (fails())
		return ENOMEM;
	void *p = __libc_memalign(align, n);
	if (p == NULL)
		return ENOMEM;
	*out = p;
	return 0;
}

void free(void *p)
{
	__libc_free(p);
}
