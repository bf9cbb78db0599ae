/* SPDX-License-Identifier: MIT */
/*
 * The recording half of the tests' plug-in directory shim for child
 * processes. The mapping half is the devkit's object (devkit/ssd_plugin_dir.c),
 * the one plug-in authors run through ssd-plugin-try, so that end-to-end
 * tests load plug-ins the way an author's trial does. This object comes
 * first in both lists:
 *
 *   SSD_PLUGIN_TRY_DIR=DIR LD_PRELOAD=record.so:ssd_plugin_dir.so \
 *     LD_AUDIT=record.so:ssd_plugin_dir.so COMMAND
 *
 * As a preload it wraps stat() and stat64(), records the path as asked and
 * calls the next definition (the devkit's, which maps it). As an audit
 * module it sees the name of each object loaded after start-up before the
 * devkit's module maps it, and records the paths among them: what dlopen()
 * was given, not the dependencies the loader finds by name. When
 * SSD_TEST_PLUGIN_LOG names a file, each record is appended to it as a
 * line, "stat PATH" or "dlopen PATH".
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <link.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

static void record(const char *call, const char *path)
{
	const char *log = getenv("SSD_TEST_PLUGIN_LOG");
	if (log == NULL || path == NULL)
		return;
	FILE *f = fopen(log, "a");
	if (f == NULL)
		return;
	fprintf(f, "%s %s\n", call, path);
	fclose(f);
}

int stat(const char *restrict path, struct stat *restrict st)
{
	static int (*next)(const char *, struct stat *);
	if (next == NULL)
		next = (int (*)(const char *, struct stat *))dlsym(RTLD_NEXT, "stat");
	record("stat", path);
	return next(path, st);
}

int stat64(const char *restrict path, struct stat64 *restrict st)
{
	static int (*next)(const char *, struct stat64 *);
	if (next == NULL)
		next = (int (*)(const char *, struct stat64 *))dlsym(RTLD_NEXT, "stat64");
	record("stat", path);
	return next(path, st);
}

/* Set once the objects of start-up are loaded: later loads are dlopen()s. */
static int started;

unsigned int la_version(unsigned int version)
{
	return version < LAV_CURRENT ? version : LAV_CURRENT;
}

void la_preinit(uintptr_t *cookie)
{
	(void)cookie;
	started = 1;
}

char *la_objsearch(const char *name, uintptr_t *cookie, unsigned int flag)
{
	(void)cookie;
	if (started && flag == LA_SER_ORIG && strchr(name, '/') != NULL)
		record("dlopen", name);
	return (char *)name;
}
