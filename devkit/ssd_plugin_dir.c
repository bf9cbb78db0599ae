/* SPDX-License-Identifier: MIT */
/*
 * The plug-in author's helper object (run through ssd-plugin-try): the
 * paths libssd asks for under its built-in plug-in directory are served
 * from the directory named by SSD_PLUGIN_TRY_DIR instead, for the two calls
 * the plug-in lookup makes, stat() and dlopen().
 *
 * The one object is loaded twice. As a preload (LD_PRELOAD) it wraps
 * stat(), which calls the real one with the mapped path and changes nothing
 * else. As an audit module of the dynamic linker (LD_AUDIT) it maps the
 * names of objects to load in la_objsearch(): dlopen() itself is not
 * wrapped, so the loader still sees the real caller, whose run path and
 * $ORIGIN find a library named without a directory. With nothing to map
 * every call behaves as without the object.
 *
 * The library itself reads no environment and its lookup is unchanged;
 * this object changes it only in a process the author starts with it. The
 * loader ignores preloads and audit modules given by the environment in
 * secure-execution mode (set-user-ID programs), and the variable is read
 * with secure_getenv() as well.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <limits.h>
#include <link.h>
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

/* The audit interface: this module asks for no other event. */
unsigned int la_version(unsigned int version)
{
	return version < LAV_CURRENT ? version : LAV_CURRENT;
}

/*
 * Called with the name as given (LA_SER_ORIG) and then for each place the
 * loader searches; only a name under the plug-in directory is changed, and
 * only as given. The loader copies what it keeps of the result and maps one
 * object at a time under its lock, so one static buffer serves.
 */
char *la_objsearch(const char *name, uintptr_t *cookie, unsigned int flag)
{
	static char buf[PATH_MAX];
	(void)cookie;
	if (flag != LA_SER_ORIG)
		return (char *)name;
	return (char *)mapped(name, buf, sizeof buf);
}
