/* SPDX-License-Identifier: MIT */
/*
 * Fuzzes how the host folds a drive's vendor and product strings into
 * plug-in file names, through the library as it ships: the plug-in
 * directory shim records the paths asked for. Checked against a plain
 * folding of the bytes (A-Z to lower case, space to "-"): the support test
 * asks for exactly DIR/vendor_product.so, and an open asks for DIR/vendor.so
 * then DIR/t10.so, leaving out the second when the vendor folds to "t10";
 * a name with "/" is never asked for.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "libssd.h"
#include "plugin_dir_shim.h"

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

enum { most = 300 };

static void folded(char *out, const char *s)
{
	for (; *s != '\0'; s++, out++)
		*out = *s >= 'A' && *s <= 'Z' ? (char)(*s - 'A' + 'a') : *s == ' ' ? '-' : *s;
	*out = '\0';
}

static void expect_record(size_t i, const char *name)
{
	char path[sizeof SSD_PLUGIN_DIR + 2 * most + 16];
	snprintf(path, sizeof path, "stat %s/%s.so", SSD_PLUGIN_DIR, name);
	const char *got = plugin_shim_record(i);
	if (got == NULL || strcmp(got, path) != 0)
		abort();
}

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	/* Vendor up to the first NUL byte, product from there to the next. */
	char vendor[most + 1], product[most + 1];
	size_t v = 0, i = 0;
	while (i < size && data[i] != 0 && v < most)
		vendor[v++] = (char)data[i++];
	vendor[v] = '\0';
	i++;
	size_t p = 0;
	while (i < size && data[i] != 0 && p < most)
		product[p++] = (char)data[i++];
	product[p] = '\0';

	char fv[most + 1], fp[most + 1], both[2 * most + 2];
	folded(fv, vendor);
	folded(fp, product);
	snprintf(both, sizeof both, "%s_%s", fv, fp);
	int slash = strchr(vendor, '/') != NULL || strchr(product, '/') != NULL;

	plugin_shim_set_dir("/nonexistent/ssd-fuzz-plugins");
	if (ssd_is_supported(vendor, product) != B_FALSE)
		abort();
	if (plugin_shim_count() != (slash ? 0u : 1u))
		abort();
	if (!slash)
		expect_record(0, both);

	plugin_shim_set_dir("/nonexistent/ssd-fuzz-plugins");
	int err = 0;
	if (ssd_open(vendor, NULL, "/dev/null", &err) != NULL || err != SSDRC_NOT_SUPPORTED)
		abort();
	int vendor_slash = strchr(vendor, '/') != NULL;
	int generic = !vendor_slash && strcmp(fv, "t10") == 0;
	size_t n = 0;
	if (!vendor_slash)
		expect_record(n++, fv);
	if (!generic)
		expect_record(n++, "t10");
	if (plugin_shim_count() != n)
		abort();
	plugin_shim_set_dir(NULL);
	return 0;
}
