// SPDX-License-Identifier: MIT
// Lacks the initialise entry point; its finalise must never run.
#include "fixture_plugin.h"

FIXTURE_LOAD_EVENTS

FIXTURE_ENTRY int ssd_finalize(ssd_t *, void *)
{
	fixture_event("fini %s", FIXTURE_TAG);
	return 0;
}
