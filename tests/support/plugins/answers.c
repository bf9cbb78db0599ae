/* SPDX-License-Identifier: MIT */
/*
 * Registers "endurance-func" and "ssd-use-case-func", which answer as the
 * test set in fixture_endurance_answer() and fixture_use_case_answer(); its
 * finalise releases the handle's method list.
 */
#include "fixture_plugin.h"

/* Logs each stage of a plug-in's life as an event and answers two queries with whatever the test
   has set. ssd_initialize() registers both methods and hands out a token; the methods and
   ssd_finalize() log the tag of the token they are given back. */
FIXTURE_LOAD_EVENTS

static int endurance_method(void *libpriv, nvlist_t *inputs, nvlist_t **outp)
{
	(void)inputs;
	fixture_event("method %s priv=%s", SSD_ENDURANCE_FUNC, fixture_token_tag(libpriv));
	return fixture_answer_with(fixture_endurance_answer(), outp);
}

static int use_case_method(void *libpriv, nvlist_t *inputs, nvlist_t **outp)
{
	(void)inputs;
	fixture_event("method %s priv=%s", SSD_USE_CASE_FUNC, fixture_token_tag(libpriv));
	return fixture_answer_with(fixture_use_case_answer(), outp);
}

FIXTURE_ENTRY int ssd_initialize(ssd_t *hdl, const char *path, void **libpriv)
{
	(void)path;
	fixture_event("init %s", FIXTURE_TAG);
	int rc = ssd_method_register(hdl, SSD_ENDURANCE_FUNC, NULL, SSD_ENDURANCE, DATA_TYPE_INT32,
	    endurance_method);
	if (rc == 0)
		rc = ssd_method_register(hdl, SSD_USE_CASE_FUNC, NULL, SSD_USE_CASE,
		    DATA_TYPE_STRING, use_case_method);
	/* Also reached when just the second registration fails, so the first method is dropped too. */
	if (rc != 0) {
		ssd_method_free_all(hdl);
		return rc;
	}
	*libpriv = fixture_token(FIXTURE_TAG);
	/* Counted on success alone; ssd_finalize() takes it back, so a matched pair nets zero. */
	fixture_live_add(1);
	return 0;
}

FIXTURE_ENTRY int ssd_finalize(ssd_t *hdl, void *libpriv)
{
	fixture_event("fini %s priv=%s", FIXTURE_TAG, fixture_token_tag(libpriv));
	ssd_method_free_all(hdl);
	fixture_live_add(-1);
	return 0;
}
