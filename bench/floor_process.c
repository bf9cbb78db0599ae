/* SPDX-License-Identifier: MIT */
/*
 * The system work of an ssd-health run, done bare: for each drive
 * description, the tool's stat of its name (to ask each drive once), its
 * open of the drive for INQUIRY, the plug-in host's three look-ups, loading
 * and unloading the generic plug-in, the plug-in's own open of the drive and
 * its look-up of the drive table; the buffers the interface requires (two new
 * zero-filled fetch buffers, for the Supported Log Pages page and page 0x11,
 * and the answer's name-value list); one report line per drive on standard
 * output.
 *
 * floor_process VENDOR.so PRODUCT.so GENERIC.so DRIVE...
 */
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "table_floor.h"

/* libnvpair's functions used here, declared by hand: its headers bring
 * include paths that replace the system headers this program uses. */
typedef struct nvlist nvlist_t;
int nvlist_alloc(nvlist_t **nvlp, unsigned int nvflag, int kmflag);
int nvlist_add_int32(nvlist_t *nvl, const char *name, int value);
int nvlist_lookup_int32(nvlist_t *nvl, const char *name, int *value);
void nvlist_free(nvlist_t *nvl);
#define NV_UNIQUE_NAME 0x1

/* The layer's fetch: a new zero-filled buffer holding the page, freed by
 * the plug-in. Returns the page's last byte, or -1. */
static int fetch(const unsigned char *page, size_t len)
{
	unsigned char *buf = calloc(1, 0xFFFB);
	if (buf == NULL)
		return -1;
	memcpy(buf, page, len);
	int last = ((volatile unsigned char *)buf)[len - 1];
	free(buf);
	return last;
}

/* The answer: a name-value list from the plug-in, read and freed by the host. */
static int answer(int value)
{
	nvlist_t *nvl = NULL;
	int read = -1;
	if (nvlist_alloc(&nvl, NV_UNIQUE_NAME, 0) != 0)
		return -1;
	if (nvlist_add_int32(nvl, "endurance", value) != 0 ||
	    nvlist_lookup_int32(nvl, "endurance", &read) != 0)
		read = -1;
	nvlist_free(nvl);
	return read;
}

/* What libscsi's emulated engine does to open a description. */
static long read_description(const char *path)
{
	static char text[1 << 16];
	struct stat st;
	if (stat(path, &st) != 0)
		return -1;
	int fd = open(path, O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return -1;
	(void)fstat(fd, &st);
	ssize_t n = read(fd, text, sizeof text);
	close(fd);
	return (long)n;
}

int main(int argc, char **argv)
{
	if (argc < 4) {
		fprintf(stderr, "usage: floor_process VENDOR.so PRODUCT.so GENERIC.so DRIVE...\n");
		return 2;
	}
	int failed = 0;
	for (int i = 4; i < argc; i++) {
		const char *drive = argv[i];
		struct stat st;
		(void)stat(drive, &st);
		long n = read_description(drive);
		(void)stat(argv[1], &st);
		(void)stat(argv[2], &st);
		(void)stat(argv[3], &st);
		void *lib = dlopen(argv[3], RTLD_LAZY | RTLD_LOCAL);
		if (lib == NULL || dlsym(lib, "ssd_initialize") == NULL) {
			fprintf(stderr, "floor_process: cannot load %s\n", argv[3]);
			return 1;
		}
		n += read_description(drive);
		(void)floor_look_up_table();
		static const unsigned char supported[] = { 0x00, 0x00, 0x00, 0x03, 0x00, 0x0D,
			0x11 };
		static const unsigned char media[] = { 0x11, 0x00, 0x00, 0x08, 0x00, 0x01, 0x03,
			0x04, 0x00, 0x00, 0x00, 0x03 };
		failed |= fetch(supported, sizeof supported) != 0x11;
		failed |= answer(fetch(media, sizeof media)) != 3;
		(void)dlsym(lib, "ssd_finalize");
		dlclose(lib);
		failed |= n <= 0;
		printf("%-34s %-8s %-15s %-15s %s\n", drive, "NONAME", "STD SSD 960G", "3%",
		    "not reported");
	}
	return failed;
}
