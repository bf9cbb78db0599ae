/* SPDX-License-Identifier: MIT */
/*
 * An example caller: asks libssd both health questions about one drive.
 *
 *   ssd_endurance DEVICE
 *   ssd_endurance VENDOR PRODUCT DEVICE
 *
 * DEVICE is the path the plug-ins open (a SCSI device node, or a drive
 * description file). The plug-ins are chosen by the drive's vendor and
 * product identification, padding included: with DEVICE alone they come
 * from a standard INQUIRY sent through libscsi, as ssd-health does;
 * VENDOR and PRODUCT give them instead (e.g. "NONAME  " "STD SSD 960G    ").
 * Prints one line per answer, or the message of the code that answered
 * instead. Exits as ssd-health does: 0 when each question was answered or
 * is not served (1001: no plug-in serves the drive, a hard disk say; 1005:
 * no plug-in answers that question, as for a standard drive's use case),
 * 1 for a failure, 2 on wrong usage.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "libscsi.h"
#include "libssd.h"

/*
 * Reads the drive's vendor (8 bytes) and product (16) from its standard
 * INQUIRY into @vendor and @product, NUL-terminated, padding kept.
 * Returns 0, or -1 with the reason printed.
 */
static int inquire(const char *device, char vendor[9], char product[17])
{
	libscsi_errno_t err = LIBSCSI_ENONE;
	libscsi_hdl_t *hdl = libscsi_init(LIBSCSI_VERSION, &err);
	if (hdl == NULL) {
		printf("inquiry: cannot initialise libscsi (error %d)\n", (int)err);
		return -1;
	}
	uint8_t data[36] = { 0 }; /* the standard part, up to the revision */
	size_t got = 0;
	int rc = -1;
	libscsi_target_t *tp = libscsi_open(hdl, NULL, device);
	libscsi_action_t *ap = tp == NULL
	    ? NULL
	    : libscsi_action_alloc(hdl, 0x12 /* INQUIRY */, LIBSCSI_AF_READ, data, sizeof data);
	if (ap != NULL) {
		libscsi_action_get_cdb(ap)[4] = sizeof data; /* allocation length */
		if (libscsi_exec(ap, tp) != 0)
			printf("inquiry: %s\n", libscsi_errmsg(hdl));
		else if (libscsi_action_get_status(ap) != SAM4_STATUS_GOOD)
			printf("inquiry: the device answered with status 0x%02x\n",
			    (unsigned)libscsi_action_get_status(ap));
		else if (libscsi_action_get_buffer(ap, NULL, NULL, &got) != 0 || got < 32)
			printf("inquiry: %zu bytes, too short for vendor and product\n", got);
		else
			rc = 0;
	} else {
		printf("inquiry: %s\n", libscsi_errmsg(hdl));
	}
	if (rc == 0) {
		memcpy(vendor, data + 8, 8);
		vendor[8] = '\0';
		memcpy(product, data + 16, 16);
		product[16] = '\0';
	}
	libscsi_action_free(ap);
	libscsi_close(hdl, tp);
	libscsi_fini(hdl);
	return rc;
}

/* Whether @rc leaves a question unanswered for a reason that is no failure. */
static int not_served(int rc)
{
	return rc == SSDRC_NOT_SUPPORTED || rc == SSDRC_PLUGIN_METH_NOT_FOUND;
}

int main(int argc, char **argv)
{
	if (argc != 2 && argc != 4) {
		fprintf(stderr, "usage: %s [VENDOR PRODUCT] DEVICE\n",
		    argc > 0 ? argv[0] : "ssd_endurance");
		return 2;
	}
	const char *device = argv[argc - 1];
	char vendor[9], product[17];
	if (argc == 2 && inquire(device, vendor, product) != 0)
		return 1;

	int err = 0;
	void *hdl = argc == 4 ? ssd_open(argv[1], argv[2], device, &err)
			      : ssd_open(vendor, product, device, &err);
	if (hdl == NULL) {
		printf("open: %s (%d)\n", ssd_errmsg(err), err);
		return not_served(err) ? 0 : 1;
	}

	int status = 0;
	uint_t endurance = 0;
	int rc = ssd_get_endurance(hdl, &endurance);
	if (rc == 0) {
		printf("endurance: %u%% used\n", endurance);
	} else {
		printf("endurance: %s (%d)\n", ssd_errmsg(rc), rc);
		status |= !not_served(rc);
	}

	char *use_case = NULL;
	rc = ssd_get_ssd_use_case(hdl, &use_case);
	if (rc == 0) {
		printf("use case: %s\n", use_case);
		free(use_case);
	} else {
		printf("use case: %s (%d)\n", ssd_errmsg(rc), rc);
		status |= !not_served(rc);
	}

	/* The registry is the caller's to release, before the handle goes. */
	ssd_method_free_all(hdl);
	ssd_close(hdl);
	return status;
}
