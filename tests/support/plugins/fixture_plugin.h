/* SPDX-License-Identifier: MIT */
/* What every fixture plug-in shares: its tag and load/unload events. */
#ifndef SSD_TEST_FIXTURE_PLUGIN_H
#define SSD_TEST_FIXTURE_PLUGIN_H

#include "fixture_events.h"

#ifndef FIXTURE_TAG
#error "build fixtures with FIXTURE_TAG"
#endif

#ifdef __cplusplus
#define FIXTURE_ENTRY extern "C" __attribute__((visibility("default")))
#else
#define FIXTURE_ENTRY __attribute__((visibility("default")))
#endif

/* "load <tag>" when the loader maps the object, "unload <tag>" when it
 * really leaves the process. */
#define FIXTURE_LOAD_EVENTS                                            \
	__attribute__((constructor)) static void fixture_loaded(void)  \
	{                                                              \
		fixture_event("load %s", FIXTURE_TAG);                 \
	}                                                              \
	__attribute__((destructor)) static void fixture_unloaded(void) \
	{                                                              \
		fixture_event("unload %s", FIXTURE_TAG);               \
	}

#endif
