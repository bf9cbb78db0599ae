// SPDX-License-Identifier: MIT
// ssd-health's result record and its three renderings (table, JSON,
// Prometheus text), kept apart from the gathering so they need no device.
#ifndef SSD_HEALTH_REPORT_H
#define SSD_HEALTH_REPORT_H

#include <optional>
#include <span>
#include <string>
#include <variant>

namespace ssd_health {

// Why an answer is missing.
struct failure {
	std::optional<int> code;	// libssd result code; none when the failure came before libssd was asked (opening the device, INQUIRY)
	std::string message;		// ssd_errmsg() text, or the tool's own text when there is no code
};

// What one device answered. When the device could not be opened or
// identified, or ssd_open() failed, both answers hold that same failure.
struct device_result {
	std::string device;			// the path as given or found
	std::optional<std::string> vendor;	// as reported (padding kept) or as overridden; none when unknown
	std::optional<std::string> product;	// likewise
	std::variant<failure, unsigned> endurance;	// percentage of endurance used, 0..100
	std::variant<failure, std::string> use_case;	// the plug-in's use-case text
};

// A table with a header line, one line per device, columns padded to their
// widest cell; vendor and product trimmed of spaces, control characters
// shown as "?"; a failed answer shows its message and code, "not reported"
// when no plug-in answers that question, and a failure common to both
// answers (the device, the open) only once. Empty input renders as nothing.
std::string render_table(std::span<const device_result> results);

// One JSON array, one object per device (keys in the man page), ending in a
// newline. Bytes that are not UTF-8 become U+FFFD.
std::string render_json(std::span<const device_result> results);

// node_exporter textfile-collector text: the gauge
// ssd_endurance_used_percent and the info metric ssd_use_case_info, labelled
// device, vendor and product (trimmed of spaces); a failed answer has no
// sample. HELP and TYPE lines are always there.
std::string render_prometheus(std::span<const device_result> results);

// 0 when every device answered its endurance (also for none), else 1.
int exit_status(std::span<const device_result> results);

} // namespace ssd_health

#endif
