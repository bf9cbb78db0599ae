/* SPDX-License-Identifier: MIT */
/*
 * An example vendor plug-in: the template to copy for a new drive family.
 *
 * It serves the fictional vendor "EXAMPLE " and its product "DEMO SSD 1000   ",
 * which report both answers in a vendor-specific log page (0x31):
 *   parameter 0x0001  endurance used, percent (last byte of a 4-byte value)
 *   parameter 0x0002  rated drive writes per day, in tenths (4 bytes, big-endian)
 *
 * Making a plug-in for another drive:
 *  1. Read the drive's vendor and product identification as INQUIRY reports
 *     them (8 and 16 bytes, padding included). The plug-in's file name is
 *     <vendor>_<product>.so, both folded: lower case, every space a "-",
 *     nothing trimmed. "EXAMPLE " / "DEMO SSD 1000   " gives
 *     example-_demo-ssd-1000---.so. A file <vendor>.so serves every product
 *     of a vendor together with the generic plug-in or a product plug-in.
 *  2. Export ssd_initialize(): open a SCSI context on the device path, check
 *     that the drive is one you serve (return SSDRC_NOT_SUPPORTED otherwise,
 *     having released everything), register your methods, and keep your
 *     state in *libpriv. Decide before registering anything: the handle's
 *     method list is shared, and a plug-in that declines must leave it as it
 *     found it (ssd_method_free_all() would also drop the methods of a
 *     vendor-alone plug-in loaded before yours).
 *  3. Register "endurance-func" answering "endurance" (int32) and, if the
 *     drive rates its use case, "ssd-use-case-func" answering "ssd-use-case"
 *     (string). A method returns 0 with a new list in *outp, or its own code
 *     with nothing left to release; a null outp gets an error, nothing else.
 *  4. Export ssd_finalize(): close the context, free the state, and release
 *     the method records when yours is the last plug-in on the handle to be
 *     finalised (the product slot goes first; while the vendor slot is also
 *     filled, the plug-in there finalises after you and releases them).
 *  5. Build it as a shared object linked against libssd (pkg-config libssd,
 *     or find_package(libssd) and libssd::ssd in CMake), try it without root
 *     (put it into a directory DIR under its file name and run
 *     "ssd-plugin-try DIR ssd-health --debug my-drive.txt"), then install it
 *     into the plug-in directory (pkg-config --variable=plugindir libssd).
 *     Read log records with the lsi_log_* accessors, which every compiler has.
 *
 * Two plug-ins of one vendor (a vendor-alone <vendor>.so and a product
 * plug-in) share the handle's one private pointer: every method and both
 * finalise routines receive what the last ssd_initialize left in *libpriv.
 * Ship them as a pair that agrees on what it holds (one record both know,
 * created by the first and extended by the second, freed by the last to be
 * finalised). This template assumes it is alone. A vendor-alone plug-in may
 * instead be paired with the generic plug-in (t10.so), which never touches
 * *libpriv and adds only the methods nobody registered; it must not rely on
 * *libpriv alone either, in case its own product plug-in replaces it.
 */
#include <limits.h>
#include <stdlib.h>

#include "libssd.h"
#include "libssd_lsi.h"

#define EXAMPLE_PAGE	   0x31
#define PARAM_PERCENT_USED 0x0001
#define PARAM_DWPD_TENTHS  0x0002

/* The plug-in's state, kept in the handle's ssd_libpriv. */
struct example_state {
	lsi_data_t lsi;
};

/*
 * Reads the 4-byte value of parameter @code from the vendor page into @value.
 * Walks the parameter headers inside the page length only, so that a
 * malformed page is never read past its end.
 */
static int read_param(struct example_state *st, unsigned code, uint32_t *value)
{
	lsi_log_header_t *hdr;
	struct lsi_log_parameter_header *param;
	size_t len;
	int rc = lsi_fetch_logpage(&st->lsi, EXAMPLE_PAGE, &hdr, &param, &len);
	if (rc != 0)
		return rc;

	const uint8_t *at = (const uint8_t *)(const void *)param;
	const uint8_t *end = at + len;
	rc = SSDRC_NOT_SUPPORTED; /* the parameter is not there */
	while (end - at >= 4) {
		const struct lsi_log_parameter_header *p =
		    (const struct lsi_log_parameter_header *)(const void *)at;
		const uint8_t *v = at + 4;
		unsigned vlen = lsi_log_param_length(p);
		if (vlen > end - v) {
			rc = LSIRC_VALIDATION_FAILED;
			break;
		}
		if (lsi_log_param_code(p) == code) {
			if (vlen < 4) {
				rc = LSIRC_VALIDATION_FAILED;
			} else {
				*value = (uint32_t)v[0] << 24 | (uint32_t)v[1] << 16 |
				    (uint32_t)v[2] << 8 | v[3];
				rc = 0;
			}
			break;
		}
		at = v + vlen;
	}
	free(hdr);
	return rc;
}

/* Answers a new list holding @key: an int32 or, when @text is set, a string. */
static int answer(nvlist_t **outp, const char *key, int32_t number, const char *text)
{
	nvlist_t *nvl;
	if (nvlist_alloc(&nvl, NV_UNIQUE_NAME, 0) != 0)
		return SSDRC_NO_MEMORY;
	int err = text != NULL ? nvlist_add_string(nvl, key, text)
			       : nvlist_add_int32(nvl, key, number);
	if (err != 0) {
		nvlist_free(nvl);
		return SSDRC_NO_MEMORY;
	}
	*outp = nvl;
	return 0;
}

static int example_endurance(void *libpriv, nvlist_t *inputs, nvlist_t **outp)
{
	uint32_t value;
	(void)inputs;
	if (outp == NULL)
		return SSDRC_PLUGIN_METH_UNEXPECTED;
	int rc = read_param(libpriv, PARAM_PERCENT_USED, &value);
	if (rc != 0)
		return rc;
	return answer(outp, SSD_ENDURANCE, (int32_t)(value & 0xFF), NULL);
}

static int example_use_case(void *libpriv, nvlist_t *inputs, nvlist_t **outp)
{
	uint32_t tenths;
	(void)inputs;
	if (outp == NULL)
		return SSDRC_PLUGIN_METH_UNEXPECTED;
	int rc = read_param(libpriv, PARAM_DWPD_TENTHS, &tenths);
	if (rc != 0)
		return rc;
	/* The library's thresholds: 25 and more write-intensive, above 5 mixed-use. */
	char *label = ssd_calculate_use_case(tenths > INT_MAX ? INT_MAX : (int)tenths);
	if (label == NULL)
		return SSDRC_NO_MEMORY;
	rc = answer(outp, SSD_USE_CASE, 0, label);
	free(label);
	return rc;
}

int ssd_initialize(ssd_t *hdl, const char *path, void **libpriv)
{
	struct example_state *st = calloc(1, sizeof *st);
	uint32_t unused;
	if (st == NULL)
		return SSDRC_NO_MEMORY;

	/* The library's printers make the layer's traces obey the debug switch. */
	lsi_set_debug_funcs(&st->lsi, ssd_dprintf_impl, ssd_dump);
	int rc = lsi_scsi_init(&st->lsi, path);
	if (rc != 0) {
		free(st);
		return rc;
	}
	/* Only a drive that has the vendor page is ours; decide before
	 * registering, so that declining leaves the method list untouched. */
	rc = read_param(st, PARAM_PERCENT_USED, &unused);
	if (rc == LSIRC_COMMAND_FAILED)
		rc = SSDRC_NOT_SUPPORTED;
	if (rc == 0)
		rc = ssd_method_register(hdl, SSD_ENDURANCE_FUNC, NULL, SSD_ENDURANCE,
		    DATA_TYPE_INT32, example_endurance);
	if (rc == 0) {
		rc = ssd_method_register(hdl, SSD_USE_CASE_FUNC, NULL, SSD_USE_CASE,
		    DATA_TYPE_STRING, example_use_case);
		/* The first record points into this object, which the failed
		 * open unloads. Alone on the handle, drop the list; beside a
		 * vendor-alone plug-in, the failed open finalises that one
		 * next, and it drops the list, this record included. */
		if (rc != 0 && hdl->ssd_vendor_libhdl == NULL)
			ssd_method_free_all(hdl);
	}
	if (rc != 0) {
		lsi_scsi_fini(&st->lsi);
		free(st);
		return rc;
	}
	*libpriv = st;
	return 0;
}

int ssd_finalize(ssd_t *hdl, void *libpriv)
{
	struct example_state *st = libpriv;
	if (st != NULL) {
		lsi_scsi_fini(&st->lsi);
		free(st);
	}
	hdl->ssd_libpriv = NULL;
	/* Last to be finalised: nobody else's methods are left to run. */
	if (hdl->ssd_prod_libhdl == NULL || hdl->ssd_vendor_libhdl == NULL)
		ssd_method_free_all(hdl);
	return 0;
}
