// SPDX-License-Identifier: MIT
// ssd-health's result record and its three renderings (table, JSON,
// Prometheus text), kept apart from the gathering so they need no device.
#ifndef SSD_HEALTH_REPORT_H
#define SSD_HEALTH_REPORT_H

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ssd_health {

// How a question ended: the bounded vocabulary shared by the JSON
// "*_status" keys and the Prometheus "status" label.
enum class status {
	answered,
	not_supported,	// no plug-in serves the drive (a hard disk, a CD-ROM)
	not_reported,	// the drive's plug-ins do not answer this question
	open_failed,	// the device or the SCSI access library could not be opened
	command_failed,	// a command failed or ended with a bad SCSI status
	malformed,	// the drive's data differed from what the standard says
	no_memory,
	plugin_failed,	// any other code, from a plug-in or the name-value library
};

// The label text of @s, e.g. "not_supported".
std::string_view status_name(status s);

// The status a libssd result code (not 0) stands for.
status status_of_code(int code);

// Whether @s makes the run fail: not_supported and not_reported do not.
bool is_failure(status s);

// Why an answer is missing.
struct failure {
	// A libssd result code and its ssd_errmsg() text.
	failure(int code_, std::string message_)
	    : code(code_), message(std::move(message_)), why(status_of_code(code_)) {}
	// A failure before libssd was asked (opening the device, INQUIRY).
	failure(status why_, std::string message_) : message(std::move(message_)), why(why_) {}

	std::optional<int> code;	// libssd result code; none when the failure came before libssd was asked
	std::string message;		// ssd_errmsg() text, or the tool's own text when there is no code
	status why;			// never status::answered
};

// What one device answered. When the device could not be opened or
// identified, or ssd_open() failed, both answers hold that same failure.
struct device_result {
	std::string device;			// the path as given or found
	std::optional<std::string> vendor;	// as reported (padding kept) or as overridden; none when unknown
	std::optional<std::string> product;	// likewise
	std::variant<failure, unsigned> endurance;	// percentage of endurance used, 0..100
	std::variant<failure, std::string> use_case;	// the plug-in's use-case text
	std::optional<std::string> revision = {};	// INQUIRY product revision, padding kept; none when unknown
	std::optional<std::string> serial = {};	// Unit Serial Number page, trimmed; none when the drive gives none
	std::optional<std::string> endurance_source = {};	// the answer's "endurance-source"; none when not answered or not said
};

// A failure as the table shows it: its message and code, "not reported"
// when no plug-in answers the question.
std::string failure_text(const failure &f);

// One run of the tool: what every renderer shows.
struct run_report {
	std::string version;			// the tool's version
	int64_t timestamp_seconds = 0;		// when the run started, seconds since the epoch
	std::vector<device_result> devices;
};

// The version of the JSON document's layout, raised when a key changes.
constexpr int json_format_version = 1;

// Bytes that are not UTF-8 (invalid sequences, overlong forms, surrogates)
// replaced by U+FFFD, one per maximal invalid subpart, as the JSON library
// does.
std::string valid_utf8(std::string_view s);

// Text fit for a terminal: every byte that is not printable UTF-8 (C0 and
// C1 controls, DEL, invalid sequences) becomes "?". Also gives the text's
// display width in columns (wide characters count two, combining marks
// none).
struct display_text {
	std::string text;
	size_t width;
};
display_text printable(std::string_view s);

// A table with a header line, one line per device, columns padded to their
// display width; vendor, product and revision trimmed of spaces ("-" when
// unknown or all spaces), unprintable bytes shown as "?"; a failed answer
// shows its message and code, "not reported" when no plug-in answers that
// question, and a failure common to both answers (the device, the open)
// only once. @wide adds the revision, the serial number and the source of
// the endurance answer ("-" when not said). No device renders as nothing.
std::string render_table(const run_report &run, bool wide = false);

// One JSON object (keys in the man page) holding the array of devices,
// ending in a newline. Bytes that are not UTF-8 become U+FFFD. Throws
// std::bad_alloc when memory runs out (see memory_reserve.h: with the
// reserve installed the rendering may also complete after a failure, which
// memory_exhausted() then tells).
std::string render_json(const run_report &run);

// node_exporter textfile-collector text: the tool's version, the run's
// timestamp and device count, each device's identity and one status sample
// per question, the endurance gauge and the use-case info metric. Label
// values are valid UTF-8. HELP and TYPE lines are always there.
std::string render_prometheus(const run_report &run);

// 0 when every question of every device was answered, not supported or
// not reported (also for no device), else 1.
int exit_status(std::span<const device_result> results);

} // namespace ssd_health

#endif
