/* SPDX-License-Identifier: MIT */
/*
 * Loads the libscsi.so.1 named by argv[1] (a copy in a directory of the
 * test's making), opens argv[2] through the "nvme" engine and prints the
 * handle's message: where libscsi looks for its NVMe engine and what it says
 * when the module is missing or unusable.
 */
#include <dlfcn.h>
#include <stdio.h>

#include "libscsi.h"

int main(int argc, char **argv)
{
	if (argc != 3)
		return 2;
	void *lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
	if (lib == NULL) {
		fprintf(stderr, "%s\n", dlerror());
		return 2;
	}
	libscsi_hdl_t *(*init)(unsigned int, libscsi_errno_t *) = (libscsi_hdl_t *
	    (*)(unsigned int, libscsi_errno_t *)) dlsym(lib, "libscsi_init");
	libscsi_target_t *(*open)(libscsi_hdl_t *, const char *, const char *) = (libscsi_target_t *
	    (*)(libscsi_hdl_t *, const char *, const char *)) dlsym(lib, "libscsi_open");
	const char *(*errmsg)(
	    libscsi_hdl_t *) = (const char *(*)(libscsi_hdl_t *))dlsym(lib, "libscsi_errmsg");
	void (*fini)(libscsi_hdl_t *) = (void (*)(libscsi_hdl_t *))dlsym(lib, "libscsi_fini");
	if (init == NULL || open == NULL || errmsg == NULL || fini == NULL)
		return 2;
	libscsi_hdl_t *hdl = init(LIBSCSI_VERSION, NULL);
	if (hdl == NULL)
		return 2;
	int rc = open(hdl, "nvme", argv[2]) == NULL ? 1 : 0;
	printf("%s\n", errmsg(hdl));
	fini(hdl);
	dlclose(lib);
	return rc;
}
