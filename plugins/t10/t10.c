/* SPDX-License-Identifier: MIT */
/*
 * t10.so, the generic plug-in: serves any drive that reports the Solid State
 * Media log page (0x11) of the SCSI standards, and ATA drives behind a
 * SCSI/ATA Translation layer that report the Solid State Device Statistics,
 * answering the endurance query from their Percentage Used Endurance
 * Indicator. Standard drives report no use-case rating, so no use-case
 * method is registered.
 */
#include <stdlib.h>

#include "libssd.h"
#include "libssd_lsi.h"
#include "t10_ata_io.h"
#include "t10_log.h"

SSD_EXPORT ssd_init_f ssd_initialize;
SSD_EXPORT ssd_fini_f ssd_finalize;

struct t10_state {
	lsi_data_t lsi;
	struct t10_ata ata;	/* log access of an ATA drive served through SAT */
};

static void t10_release(struct t10_state *st)
{
	lsi_scsi_fini(&st->lsi);
	free(st);
}

/* A fetched page's parameter area as bytes. */
static const uint8_t *param_bytes(const struct lsi_log_parameter_header *params)
{
	return (const uint8_t *)(const void *)params;
}

/*
 * "endurance-func": fetches page 0x11 and answers "endurance" (int32).
 * A page without parameter 0x0001 gives SSDRC_NOT_SUPPORTED; a malformed
 * page LSIRC_VALIDATION_FAILED; a layer failure its own code.
 */
static int t10_endurance(void *libpriv, nvlist_t *inputs, nvlist_t **outp)
{
	struct t10_state *st = libpriv;
	lsi_log_header_t *hdr;
	struct lsi_log_parameter_header *params;
	size_t len;
	int percent = 0;
	nvlist_t *nvl = NULL;
	(void)inputs;

	int rc = lsi_fetch_logpage(&st->lsi, T10_PAGE_SSD_MEDIA, &hdr, &params, &len);
	if (rc != 0)
		return rc;
	enum t10_walk_result r = t10_percent_used(param_bytes(params), len, &percent);
	free(hdr);
	if (r == T10_MISSING)
		return SSDRC_NOT_SUPPORTED;
	if (r == T10_MALFORMED)
		return LSIRC_VALIDATION_FAILED;

	if (nvlist_alloc(&nvl, NV_UNIQUE_NAME, 0) != 0)
		return SSDRC_NO_MEMORY;
	if (nvlist_add_int32(nvl, SSD_ENDURANCE, percent) != 0) {
		nvlist_free(nvl);
		return SSDRC_NO_MEMORY;
	}
	*outp = nvl;
	return 0;
}

/* Whether the drive's Supported Log Pages page lists page 0x11. */
static int t10_has_ssd_page(struct t10_state *st, int *has)
{
	lsi_log_header_t *hdr;
	struct lsi_log_parameter_header *params;
	size_t len;

	int rc = lsi_fetch_logpage(&st->lsi, T10_PAGE_SUPPORTED, &hdr, &params, &len);
	if (rc != 0)
		return rc;
	*has = t10_lists_page(param_bytes(params), len, T10_PAGE_SSD_MEDIA);
	free(hdr);
	return 0;
}

/* ---- ATA drives behind a SCSI/ATA Translation layer ---- */

/* "endurance-func" of an ATA drive: Device Statistics page 07h, one command. */
static int t10_ata_endurance(void *libpriv, nvlist_t *inputs, nvlist_t **outp)
{
	struct t10_state *st = libpriv;
	int percent = 0;
	nvlist_t *nvl = NULL;
	(void)inputs;

	int rc = t10_ata_fetch_percent(&st->lsi, &st->ata, &percent);
	if (rc != 0)
		return rc;
	if (nvlist_alloc(&nvl, NV_UNIQUE_NAME, 0) != 0)
		return SSDRC_NO_MEMORY;
	if (nvlist_add_int32(nvl, SSD_ENDURANCE, percent) != 0) {
		nvlist_free(nvl);
		return SSDRC_NO_MEMORY;
	}
	*outp = nvl;
	return 0;
}

/*
 * When the SCSI path does not serve the drive (@scsi_rc: page 0x11 not
 * listed, or LOG SENSE failed), asks the drive as an ATA device. Returns 0
 * with the ATA endurance method to register in *fnp, or the result of the
 * open: the SCSI path's own for a target that is no ATA device.
 */
static int t10_try_ata(struct t10_state *st, int scsi_rc, ssd_method_f **fnp)
{
	int is_ata = 0;
	int rc = t10_ata_probe(&st->lsi, &st->ata, &is_ata);
	if (rc == 0) {
		ssd_dprintf("%s: %s\n", "t10_try_ata",
		    "served through SCSI/ATA Translation: Device Statistics page 0x07");
		*fnp = t10_ata_endurance;
		return 0;
	}
	return is_ata ? rc : scsi_rc;
}

int ssd_initialize(ssd_t *hdl, const char *path, void **libpriv)
{
	struct t10_state *st = calloc(1, sizeof *st);
	int has = 0;

	if (st == NULL)
		return SSDRC_NO_MEMORY;
	lsi_set_debug_funcs(&st->lsi, ssd_dprintf_impl, ssd_dump);
	int rc = lsi_scsi_init(&st->lsi, path);
	if (rc != 0) {
		free(st);
		return rc;
	}
	ssd_method_f *fn = t10_endurance;
	rc = t10_has_ssd_page(st, &has);
	if (rc == 0 && !has)
		rc = SSDRC_NOT_SUPPORTED;
	if (rc == SSDRC_NOT_SUPPORTED || rc == LSIRC_COMMAND_FAILED)
		rc = t10_try_ata(st, rc, &fn);
	else if (rc == 0)
		ssd_dprintf("%s: %s\n", "ssd_initialize",
		    "served through the Solid State Media log page 0x11");
	if (rc == 0)
		rc = ssd_method_register(hdl, SSD_ENDURANCE_FUNC, NULL, SSD_ENDURANCE,
		    DATA_TYPE_INT32, fn);
	if (rc != 0) {
		t10_release(st);
		return rc;
	}
	*libpriv = st;
	return 0;
}

int ssd_finalize(ssd_t *hdl, void *libpriv)
{
	ssd_method_free_all(hdl);
	if (libpriv != NULL)
		t10_release(libpriv);
	/* The pointer is shared with the other slot's plug-in: leave it no
	 * dangling state. */
	hdl->ssd_libpriv = NULL;
	return 0;
}
