/* SPDX-License-Identifier: MIT */
/*
 * Plug-in directory shim: interposes stat(), stat64() and dlopen() so that
 * paths under the library's built-in plug-in directory are served from a
 * fixture directory instead, and records every path asked for.
 *
 * Linked into a test program (target ssd_test_plugin_shim), the program sets
 * the fixture directory for each test and reads the record through the
 * functions below. The directory changes within the process, which the
 * devkit's object cannot follow: its audit half reads the environment the
 * process started with. Child processes run the devkit's object behind a
 * recorder instead (plugin_dir_record.c).
 *
 * Built as a preload object (target ssd_test_plugin_preload) it takes the
 * directory from SSD_PLUGIN_TRY_DIR, as the devkit's object does, for the
 * child processes that cannot run under an audit module: with one, the
 * loader takes some threads' storage from malloc(), so a program whose
 * every allocation fails aborts in the loader (ssd-health's out-of-memory
 * sweep); and its second namespace would add its own opens to a trace of
 * the files a run looks for (the failed-opens test).
 */
#ifndef SSD_TEST_PLUGIN_DIR_SHIM_H
#define SSD_TEST_PLUGIN_DIR_SHIM_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Map the plug-in directory onto @dir and start recording; null stops both.
 * Clears the record. */
void plugin_shim_set_dir(const char *dir);

/* Number of calls recorded since the last plugin_shim_set_dir(). */
size_t plugin_shim_count(void);

/* The @i-th record, "stat <path>" or "dlopen <path>" with the path as the
 * caller gave it (before mapping); null past the end. */
const char *plugin_shim_record(size_t i);

#ifdef __cplusplus
}
#endif

#endif
