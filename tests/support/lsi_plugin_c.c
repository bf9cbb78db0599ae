/* SPDX-License-Identifier: MIT */
/* A plug-in's use of the layer in C, built against the installed headers:
 * open the device, fetch a page, read its header and first parameter. */
#include <stdlib.h>

#include "libssd.h"
#include "libssd_lsi.h"
#include "lsi_plugin_c.h"

int plugin_read_first_parameter(const char *path, uchar_t page, struct plugin_reading *out)
{
	lsi_data_t lsi = { 0 };
	lsi_log_header_t *hdr;
	struct lsi_log_parameter_header *param;
	size_t len;
	int rc;

	lsi_set_debug_funcs(&lsi, ssd_dprintf_impl, ssd_dump);
	rc = lsi_scsi_init(&lsi, path);
	if (rc != 0)
		return rc;
	rc = lsi_fetch_logpage(&lsi, page, &hdr, &param, &len);
	if (rc == 0) {
		out->code = hdr->lh_code;
		out->length = hdr->lh_length;
		out->page_len = len;
		if (len >= sizeof *param) {
			out->param = param->lph_param;
			out->du = param->lph_du;
			out->ds = param->lph_ds;
			out->tsd = param->lph_tsd;
			out->etc = param->lph_etc;
			out->tmc = param->lph_tmc;
			out->lbin = param->lph_lbin;
			out->lp = param->lph_lp;
			out->param_len = param->lph_length;
		}
		free(hdr);
	}
	lsi_scsi_fini(&lsi);
	return rc;
}

int plugin_issue_wanting_sense(lsi_data_t *lsi, libscsi_action_t *ap, uint8_t *buf, size_t *lenp,
    uint8_t **sensep, size_t *senselenp)
{
	return lsi_issue_command(lsi, ap, (caddr_t)buf, 0, lenp, (boolean_t)2, sensep, senselenp);
}
