/* SPDX-License-Identifier: MIT */
/*
 * Plug-in directory shim: interposes stat(), stat64() and dlopen() so that
 * paths under the library's built-in plug-in directory are served from a
 * fixture directory instead, and records every path asked for.
 *
 * Linked into a test program (target ssd_test_plugin_shim), the program sets
 * the fixture directory and reads the record through the functions below.
 * Built as a preload object (target ssd_test_plugin_preload, for
 * LD_PRELOAD), it takes the fixture directory from the environment variable
 * SSD_TEST_PLUGIN_DIR and, when SSD_TEST_PLUGIN_LOG names a file, appends
 * each record to it as a line.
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
