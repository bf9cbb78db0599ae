/* SPDX-License-Identifier: MIT */
/*
 * The floors' share of what the generic plug-in does on every drive it is
 * opened on: looking for its drive table, the drop-in directory first and
 * then the shipped table, whose text is read when it is there.
 * SSD_BENCH_TABLE_DIR and SSD_BENCH_TABLE are the build's locations.
 */
#ifndef SSD_BENCH_TABLE_FLOOR_H
#define SSD_BENCH_TABLE_FLOOR_H

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

/* Returns the bytes of the shipped table read, 0 where there is none. */
static inline long floor_look_up_table(void)
{
	static char text[1 << 16];
	long n = 0;
	int fd = open(SSD_BENCH_TABLE_DIR, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_DIRECTORY);
	if (fd >= 0)
		close(fd);
	fd = open(SSD_BENCH_TABLE, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
	if (fd >= 0) {
		struct stat st;
		if (fstat(fd, &st) == 0)
			n = (long)read(fd, text, sizeof text);
		close(fd);
	}
	return n;
}

#endif
