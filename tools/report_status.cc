// SPDX-License-Identifier: MIT
// How a question ended: the status vocabulary, a failure's text and the
// run's exit status.
#include "report.h"

#include <algorithm>

namespace ssd_health {

// The views point at string literals, so they stay valid for the whole run. The JSON and
// Prometheus renderings both print these words.
std::string_view status_name(status s)
{
	switch (s) {
	case status::answered:
		return "answered";
	case status::not_supported:
		return "not_supported";
	case status::not_reported:
		return "not_reported";
	case status::open_failed:
		return "open_failed";
	case status::command_failed:
		return "command_failed";
	case status::malformed:
		return "malformed";
	case status::no_memory:
		return "no_memory";
	case status::plugin_failed:
		break;
	}
	return "plugin_failed";
}

// No code maps to answered, so call this only once a call has failed. An unlisted code becomes
// plugin_failed, which is_failure() counts as a real failure.
status status_of_code(int code)
{
	switch (code) {
	case SSDRC_NO_MEMORY:
	case LSIRC_NO_MEMORY:
		return status::no_memory;
	case SSDRC_NOT_SUPPORTED:
		return status::not_supported;
	case SSDRC_PLUGIN_METH_NOT_FOUND:
		return status::not_reported;
	case SSDRC_INVALID_PATH:
	case LSIRC_INIT_FAILED:
	case LSIRC_TARGET_OPEN_FAILED:
		return status::open_failed;
	case LSIRC_COMMAND_FAILED:
		return status::command_failed;
	case LSIRC_VALIDATION_FAILED:
		return status::malformed;
	default:
		return status::plugin_failed;
	}
}

// Listing the harmless outcomes means that a status added later counts as a failure until it is
// named here.
bool is_failure(status s)
{
	return s != status::answered && s != status::not_supported && s != status::not_reported;
}

std::string failure_text(const failure &f)
{
	// Standard drives rate no use case: say so plainly rather than as an error.
	if (f.why == status::not_reported)
		return "not reported";
	if (!f.code)
		return f.message;
	// A message "open failed" with code 5 gives "open failed (code 5)".
	return f.message + " (code " + std::to_string(*f.code) + ")";
}

// One failed question on one device is enough for 1. An empty span gives 0, and so do questions
// that are merely not supported or not reported.
int exit_status(std::span<const device_result> results)
{
	const auto failed = [](const auto &answer) {
		const auto *f = std::get_if<failure>(&answer);
		return f != nullptr && is_failure(f->why);
	};
	const bool any = std::any_of(results.begin(), results.end(),
	    [&failed](const auto &r) { return failed(r.endurance) || failed(r.use_case); });
	return any ? 1 : 0;
}

} // namespace ssd_health
