/* SPDX-License-Identifier: MIT */
/*
 * A preload object for plug-in authors (run through ssd-plugin-try): the
 * paths libssd asks for under its built-in plug-in directory are served
 * from the directory named by SSD_PLUGIN_TRY_DIR instead, for stat() and
 * dlopen(), the two calls the plug-in lookup makes.
 *
 * The library itself reads no environment and its lookup is unchanged;
 * this object changes it only in a process the author starts with it. The
 * loader ignores such a preload in secure-execution mode (set-user-ID
 * programs), and the variable is read with secure_getenv() as well.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

static const char builtin_dir[] = SSD_PLUGIN_DIR;

/* The author's directory, or null when nothing is mapped. */
static const char *try_dir(void)
{
	const char *dir = secure_getenv("SSD_PLUGIN_TRY_DIR");
	return dir != NULL && dir[0] != '\0' ? dir : NULL;
}

/* The author's path for @path in @buf, or @path itself when it lies
 * outside the plug-in directory (or the result would not fit). */
static const char *mapped(const char *path, char *buf, size_t size)
{
	size_t n = sizeof builtin_dir - 1;
	const char *dir = try_dir();
	if (dir == NULL || path == NULL || strncmp(path, builtin_dir, n) != 0 || path[n] != '/')
		return path;
	int len = snprintf(buf, size, "%s%s", dir, path + n);
	if (len < 0 || (size_t)len >= size)
		return path;
	return buf;
}

int stat(const char *restrict path, struct stat *restrict st)
{
	static int (*real)(const char *, struct stat *);
	if (real == NULL)
		real = (int (*)(const char *, struct stat *))dlsym(RTLD_NEXT, "stat");
	char buf[PATH_MAX];
	return real(mapped(path, buf, sizeof buf), st);
}

int stat64(const char *restrict path, struct stat64 *restrict st)
{
	static int (*real)(const char *, struct stat64 *);
	if (real == NULL)
		real = (int (*)(const char *, struct stat64 *))dlsym(RTLD_NEXT, "stat64");
	char buf[PATH_MAX];
	return real(mapped(path, buf, sizeof buf), st);
}

void *dlopen(const char *path, int flags)
{
	static void *(*real)(const char *, int);
	if (real == NULL)
		real = (void *(*)(const char *, int))dlsym(RTLD_NEXT, "dlopen");
	char buf[PATH_MAX];
	return real(mapped(path, buf, sizeof buf), flags);
}
