/* SPDX-License-Identifier: MIT */
/*
 * Initialises successfully: leaves its token in ssd_libpriv and registers
 * "tag" and "tag-<tag>", which log their calls; its finalise releases the
 * handle's whole method list.
 */
#include "fixture_plugin.h"

FIXTURE_LOAD_EVENTS

static int tag_method(void *libpriv, nvlist_t *inputs, nvlist_t **outp)
{
	(void)inputs;
	(void)outp;
	fixture_event("method %s priv=%s", FIXTURE_TAG, fixture_token_tag(libpriv));
	return 0;
}

FIXTURE_ENTRY int ssd_initialize(ssd_t *hdl, const char *path, void **libpriv)
{
	struct fixture_init_args *args = fixture_last_init();
	args->hdl = hdl;
	args->path = path;
	args->libpriv = libpriv;
	fixture_event("init %s priv=%s", FIXTURE_TAG, fixture_token_tag(*libpriv));

	int rc = ssd_method_register(hdl, "tag", NULL, "tag", DATA_TYPE_STRING, tag_method);
	if (rc == 0)
		rc = ssd_method_register(hdl, "tag-" FIXTURE_TAG, NULL, "tag", DATA_TYPE_STRING,
		    tag_method);
	if (rc != 0) {
		/* A failing plug-in leaves no methods behind; the open fails
		 * anyway, so dropping the whole list is safe. */
		ssd_method_free_all(hdl);
		return rc;
	}
	*libpriv = fixture_token(FIXTURE_TAG);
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
