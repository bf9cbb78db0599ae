/* SPDX-License-Identifier: MIT */
/* Plug-in directory shim for test programs: maps the built-in plug-in
 * directory and records (plugin_dir_shim.h). */
#define _GNU_SOURCE
#include "plugin_dir_shim.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

/* Interposes the file lookups of the process: each wrapper records the path as asked, passes it
   through mapped() and calls the next definition with the result. plugin_shim_set_dir() switches
   recording and mapping together through one flag, and both stay off until it has been given a
   directory. */
static const char builtin_dir[] = SSD_PLUGIN_DIR;

static char fixture_dir[PATH_MAX];
static int mapping;

#define MAX_RECORDS 64
/* Eight extra bytes hold the longest prefix, "dlopen " with 7 characters, and one to spare beside
   a PATH_MAX path. */
static char records[MAX_RECORDS][PATH_MAX + 8];
static size_t nrecords;

void plugin_shim_set_dir(const char *dir)
{
	nrecords = 0;
	/* A directory too long for the buffer turns mapping off, just as null does. */
	mapping = dir != NULL && strlen(dir) < sizeof fixture_dir;
	if (mapping)
		strcpy(fixture_dir, dir);
}

size_t plugin_shim_count(void)
{
	return nrecords;
}

const char *plugin_shim_record(size_t i)
{
	return i < nrecords ? records[i] : NULL;
}

static void record(const char *call, const char *path)
{
	if (!mapping)
		return;
	/* Calls past the 64th are dropped, and the count stays at 64. */
	if (nrecords < MAX_RECORDS)
		snprintf(records[nrecords++], sizeof records[0], "%s %s", call, path);
}

/* The fixture path for @path in @buf, or @path itself when it lies outside
 * the plug-in directory. */
static const char *mapped(const char *path, char *buf, size_t size)
{
	size_t n = sizeof builtin_dir - 1;
	/* The slash test keeps sibling names out: with a built-in directory of /a/b, /a/b/x.so is
	   mapped but /a/bc/x.so is not. */
	if (!mapping || path == NULL || strncmp(path, builtin_dir, n) != 0 || path[n] != '/')
		return path;
	if ((size_t)snprintf(buf, size, "%s%s", fixture_dir, path + n) >= size)
		return path;
	return buf;
}

int stat(const char *restrict path, struct stat *restrict st)
{
	static int (*real)(const char *, struct stat *);
	/* RTLD_NEXT skips this definition; calling stat() by name would recurse. */
	if (real == NULL)
		real = (int (*)(const char *, struct stat *))dlsym(RTLD_NEXT, "stat");
	char buf[PATH_MAX];
	record("stat", path);
	return real(mapped(path, buf, sizeof buf), st);
}

int stat64(const char *restrict path, struct stat64 *restrict st)
{
	static int (*real)(const char *, struct stat64 *);
	if (real == NULL)
		real = (int (*)(const char *, struct stat64 *))dlsym(RTLD_NEXT, "stat64");
	char buf[PATH_MAX];
	record("stat", path);
	return real(mapped(path, buf, sizeof buf), st);
}

void *dlopen(const char *path, int flags)
{
	static void *(*real)(const char *, int);
	if (real == NULL)
		real = (void *(*)(const char *, int))dlsym(RTLD_NEXT, "dlopen");
	char buf[PATH_MAX];
	if (path != NULL)
		record("dlopen", path);
	return real(mapped(path, buf, sizeof buf), flags);
}

#ifdef PLUGIN_SHIM_PRELOAD
__attribute__((constructor)) static void from_environment(void)
{
	plugin_shim_set_dir(getenv("SSD_PLUGIN_TRY_DIR"));
}
#endif
