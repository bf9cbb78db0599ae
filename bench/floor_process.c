/* SPDX-License-Identifier: MIT */
/*
 * The system work of an ssd-health run, done bare: for each drive
 * description, the tool's open of the drive for INQUIRY, the plug-in host's
 * three look-ups, loading and unloading the generic plug-in and the plug-in's
 * own open of the drive; one report line per drive on standard output.
 *
 * floor_process VENDOR.so PRODUCT.so GENERIC.so DRIVE...
 */
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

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
		(void)dlsym(lib, "ssd_finalize");
		dlclose(lib);
		failed |= n <= 0;
		printf("%-34s %-8s %-15s %-15s %s\n", drive, "NONAME", "STD SSD 960G", "3%",
		    "not reported");
	}
	return failed;
}
