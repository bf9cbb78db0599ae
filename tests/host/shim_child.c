/* SPDX-License-Identifier: MIT */
/* Opens one handle for argv[1] (vendor) and argv[2] (product), prints the
 * error out and the slots, and closes it: a child for the preloaded shim. */
#include <stdio.h>

#include "libssd.h"

int main(int argc, char **argv)
{
	if (argc != 3)
		return 2;
	int err = -12345;
	ssd_t *hdl = ssd_open(argv[1], argv[2], "/dev/null", &err);
	printf("err=%d\n", err);
	if (hdl != NULL) {
		printf("vendor=%s\nproduct=%s\n",
		    hdl->ssd_vendor_libname ? hdl->ssd_vendor_libname : "-",
		    hdl->ssd_prod_libname ? hdl->ssd_prod_libname : "-");
		ssd_method_free_all(hdl);
		ssd_close(hdl);
	}
	return 0;
}
