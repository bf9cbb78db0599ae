/* SPDX-License-Identifier: MIT */
/*
 * A product plug-in that shares the vendor-alone fixture's record
 * (vendor_state.h): it declines without it, marks it joined, and registers
 * "ssd-use-case-func" answering "read-intensive" from it. Its finalise
 * unmarks the record and leaves both the record and the method list to the
 * vendor-alone plug-in, finalised after it.
 */
#include "fixture_plugin.h"
#include "vendor_state.h"

FIXTURE_LOAD_EVENTS

static int use_case_method(void *libpriv, nvlist_t *inputs, nvlist_t **outp)
{
	static const struct fixture_answer a = { 0, FIXTURE_STRING, SSD_USE_CASE, 0,
		"read-intensive" };
	struct vendor_state *st = libpriv;
	(void)inputs;
	fixture_event("method %s priv=%s joined=%d", FIXTURE_TAG, vendor_state_tag(libpriv),
	    vendor_state_tag(libpriv)[0] == 'v' ? st->product_joined : -1);
	if (vendor_state_tag(libpriv)[0] != 'v')
		return 77;
	return fixture_answer_with(&a, outp);
}

FIXTURE_ENTRY int ssd_initialize(ssd_t *hdl, const char *path, void **libpriv)
{
	(void)path;
	fixture_event("init %s priv=%s", FIXTURE_TAG, vendor_state_tag(*libpriv));
	struct vendor_state *st = *libpriv;
	if (vendor_state_tag(st)[0] != 'v')
		return SSDRC_NOT_SUPPORTED;
	int rc = ssd_method_register(hdl, SSD_USE_CASE_FUNC, NULL, SSD_USE_CASE, DATA_TYPE_STRING,
	    use_case_method);
	if (rc != 0)
		return rc;
	st->product_joined = 1;
	fixture_live_add(1);
	return 0;
}

FIXTURE_ENTRY int ssd_finalize(ssd_t *hdl, void *libpriv)
{
	(void)hdl;
	fixture_event("fini %s priv=%s", FIXTURE_TAG, vendor_state_tag(libpriv));
	if (vendor_state_tag(libpriv)[0] == 'v')
		((struct vendor_state *)libpriv)->product_joined = 0;
	fixture_live_add(-1);
	return 0;
}
