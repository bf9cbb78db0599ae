// SPDX-License-Identifier: MIT
// ssd-health's three renderings of a whole run as strings, for the tests and
// the fuzz target: the tool itself streams them (report.h).
#ifndef SSD_TEST_REPORT_STRINGS_H
#define SSD_TEST_REPORT_STRINGS_H

#include <cstdint>
#include <string>
#include <vector>

#include "report.h"

namespace ssd_health {

// One run of the tool: what every renderer shows.
struct run_report {
	std::string version;	       // the tool's version
	int64_t timestamp_seconds = 0; // when the run started, seconds since the epoch
	std::vector<device_result> devices;
};

// The three renderings of a whole run, as strings (see the renderers).
// Throw std::bad_alloc when memory runs out.
std::string render_table(const run_report &run, bool wide = false);
std::string render_json(const run_report &run);
std::string render_prometheus(const run_report &run);

} // namespace ssd_health

#endif
