/* SPDX-License-Identifier: MIT */
/*
 * Many threads open targets through the Linux engine at once, each on a
 * handle of its own, as callers that keep one handle per thread do: run
 * under helgrind (the scsi_open_threads test), which sees races inside
 * libsgutils2 as well, as ThreadSanitizer cannot without an instrumented
 * build of it. Every target is a character device that is no SCSI device,
 * so the whole open path up to the refusal runs on every machine.
 */
#include <pthread.h>
#include <stdio.h>
#include <string.h>

#include "libscsi.h"

#define THREADS 8
#define ROUNDS	4

static const char *const targets[] = { "/dev/null", "/dev/zero", "/dev/full", "/dev/urandom" };
static pthread_barrier_t start;

static void *opener(void *arg)
{
	const char *target = targets[(size_t)arg % (sizeof targets / sizeof targets[0])];
	libscsi_hdl_t *hdl = libscsi_init(LIBSCSI_VERSION, NULL);
	int bad = hdl == NULL;
	for (int round = 0; round < ROUNDS; round++) {
		pthread_barrier_wait(&start);
		if (hdl == NULL)
			continue;
		libscsi_target_t *tp = libscsi_open(hdl, "linux", target);
		if (tp != NULL) {
			libscsi_close(hdl, tp);
			bad = 1;
		} else if (libscsi_errno(hdl) != LIBSCSI_ENOTSUP) {
			fprintf(stderr, "%s: %s\n", target, libscsi_errmsg(hdl));
			bad = 1;
		}
	}
	if (hdl != NULL)
		libscsi_fini(hdl);
	return bad ? (void *)target : NULL;
}

int main(void)
{
	pthread_t threads[THREADS];
	int failed = 0;
	pthread_barrier_init(&start, NULL, THREADS);
	for (size_t i = 0; i < THREADS; i++)
		if (pthread_create(&threads[i], NULL, opener, (void *)i) != 0)
			return 2;
	for (size_t i = 0; i < THREADS; i++) {
		void *bad = NULL;
		pthread_join(threads[i], &bad);
		if (bad != NULL) {
			fprintf(stderr, "%s: not refused as a non-SCSI device\n",
			    (const char *)bad);
			failed = 1;
		}
	}
	pthread_barrier_destroy(&start);
	if (!failed)
		printf("%d threads opened %d targets each, every one refused\n", THREADS, ROUNDS);
	return failed;
}
