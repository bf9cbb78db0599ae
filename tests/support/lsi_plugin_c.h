/* SPDX-License-Identifier: MIT */
/* A C plug-in's use of the SCSI interface layer, called from the tests. */
#ifndef LSI_PLUGIN_C_H
#define LSI_PLUGIN_C_H

#include "libssd_lsi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What the plug-in read from the page and its first parameter. */
struct plugin_reading {
	unsigned code, length; /* lh_code, lh_length */
	size_t page_len;       /* page-length out */
	unsigned param, du, ds, tsd, etc, tmc, lbin, lp, param_len;
};

/* Opens @path, fetches @page and reads it; returns the layer's result. */
int plugin_read_first_parameter(const char *path, uchar_t page, struct plugin_reading *out);

/* lsi_issue_command() with a want-sense argument of 2, as C may pass it. */
int plugin_issue_wanting_sense(lsi_data_t *lsi, libscsi_action_t *ap, uint8_t *buf, size_t *lenp,
    uint8_t **sensep, size_t *senselenp);

#ifdef __cplusplus
}
#endif

#endif
