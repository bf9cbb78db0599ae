/* SPDX-License-Identifier: MIT */
/* Reads the log records' fields from wire bytes, as a C plug-in does. */
#include "libssd_lsi.h"

#include "log_records_test.h"

/* Copies log page and parameter header fields from raw bytes into plain structs, by two routes:
   direct member reads and the lsi_log_* accessors. Both routes fill the same output types, so
   their results can be compared field by field. The bytes are viewed in place, so wire must cover
   a whole header. */
void read_log_header_c(const uint8_t *wire, struct log_header_fields *out)
{
	const lsi_log_header_t *h = (const lsi_log_header_t *)(const void *)wire;
	out->code = h->lh_code;
	out->length = h->lh_length;
}

void read_log_parameter_c(const uint8_t *wire, struct log_parameter_fields *out)
{
	const struct lsi_log_parameter_header *p =
	    (const struct lsi_log_parameter_header *)(const void *)wire;
	out->param = p->lph_param;
	out->du = p->lph_du;
	out->ds = p->lph_ds;
	out->tsd = p->lph_tsd;
	out->etc = p->lph_etc;
	out->tmc = p->lph_tmc;
	out->lbin = p->lph_lbin;
	out->lp = p->lph_lp;
	out->length = p->lph_length;
}

/* The same fields through the accessors, which every compiler has. */
void read_log_header_accessors_c(const uint8_t *wire, struct log_header_fields *out)
{
	const lsi_log_header_t *h = (const lsi_log_header_t *)(const void *)wire;
	out->code = lsi_log_page_code(h);
	out->length = lsi_log_page_length(h);
}

void read_log_parameter_accessors_c(const uint8_t *wire, struct log_parameter_fields *out)
{
	const struct lsi_log_parameter_header *p =
	    (const struct lsi_log_parameter_header *)(const void *)wire;
	/* One control byte carries seven fields, split by shift and mask below. For 0x8C, du is 1, tmc
	   is 0x23 & 3 = 3, and the rest are 0. */
	unsigned control = lsi_log_param_control(p);
	out->param = lsi_log_param_code(p);
	out->du = control >> 7 & 1;
	out->ds = control >> 6 & 1;
	out->tsd = control >> 5 & 1;
	out->etc = control >> 4 & 1;
	out->tmc = control >> 2 & 3;
	out->lbin = control >> 1 & 1;
	out->lp = control & 1;
	out->length = lsi_log_param_length(p);
}
