/* SPDX-License-Identifier: MIT */
/*
 * An example caller: asks libssd both health questions about one drive.
 *
 *   ssd_endurance VENDOR PRODUCT DEVICE
 *
 * VENDOR and PRODUCT are the drive's identification as INQUIRY reports it,
 * padding included (e.g. "NONAME  " "STD SSD 960G    "); DEVICE is the path
 * the plug-ins open (a SCSI device node, or a drive description file).
 * Prints one line per answer, or the message of the code that answered
 * instead. Exits 0 when both questions were answered, 1 when the drive could
 * not be opened or a question went unanswered, 2 on wrong usage.
 */
#include <stdio.h>
#include <stdlib.h>

#include "libssd.h"

int main(int argc, char **argv)
{
	if (argc != 4) {
		fprintf(stderr, "usage: %s VENDOR PRODUCT DEVICE\n",
		    argc > 0 ? argv[0] : "ssd_endurance");
		return 2;
	}

	int err = 0;
	void *hdl = ssd_open(argv[1], argv[2], argv[3], &err);
	if (hdl == NULL) {
		printf("open: %s (%d)\n", ssd_errmsg(err), err);
		return 1;
	}

	int status = 0;
	uint_t endurance = 0;
	int rc = ssd_get_endurance(hdl, &endurance);
	if (rc == 0) {
		printf("endurance: %u%% used\n", endurance);
	} else {
		printf("endurance: %s (%d)\n", ssd_errmsg(rc), rc);
		status = 1;
	}

	char *use_case = NULL;
	rc = ssd_get_ssd_use_case(hdl, &use_case);
	if (rc == 0) {
		printf("use case: %s\n", use_case);
		free(use_case);
	} else {
		printf("use case: %s (%d)\n", ssd_errmsg(rc), rc);
		status = 1;
	}

	/* The registry is the caller's to release, before the handle goes. */
	ssd_method_free_all(hdl);
	ssd_close(hdl);
	return status;
}
