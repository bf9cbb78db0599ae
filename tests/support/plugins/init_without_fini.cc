// SPDX-License-Identifier: MIT
// Initialises successfully, registers nothing and has no finalise entry point.
#include "fixture_plugin.h"

FIXTURE_LOAD_EVENTS

FIXTURE_ENTRY int ssd_initialize(ssd_t *, const char *, void **)
{
	fixture_event("init %s", FIXTURE_TAG);
	return 0;
}
