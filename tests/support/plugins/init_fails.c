/* SPDX-License-Identifier: MIT */
/* Its initialise returns INIT_RESULT; its finalise must never run. */
#include "fixture_plugin.h"

FIXTURE_LOAD_EVENTS

FIXTURE_ENTRY int ssd_initialize(ssd_t *hdl, const char *path, void **libpriv)
{
	(void)hdl;
	(void)path;
	(void)libpriv;
	fixture_event("init %s", FIXTURE_TAG);
	return INIT_RESULT;
}

FIXTURE_ENTRY int ssd_finalize(ssd_t *hdl, void *libpriv)
{
	(void)hdl;
	(void)libpriv;
	fixture_event("fini %s", FIXTURE_TAG);
	return 0;
}
