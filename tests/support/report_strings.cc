// SPDX-License-Identifier: MIT
// ssd-health's renderings of a whole run gathered into strings.
#include "report_strings.h"

#include <new>

namespace ssd_health {

namespace {

// A text_stream's writer never throws: running out of memory is a failed
// write, turned back into std::bad_alloc once the rendering is done.
bool append_to_string(void *context, std::string_view text) noexcept
{
	try {
		static_cast<std::string *>(context)->append(text);
		return true;
	} catch (const std::bad_alloc &) {
		return false;
	}
}

template <class Renderer, class... Args>
std::string render_whole(const run_report &run, Args... args)
{
	std::string text;
	text_stream out(append_to_string, &text);
	Renderer renderer(out, args...);
	for (const auto &r : run.devices)
		renderer.device(r);
	renderer.finish();
	if (!out.flush())
		throw std::bad_alloc();
	return text;
}

} // namespace

std::string render_table(const run_report &run, bool wide)
{
	return render_whole<table_renderer>(run, wide);
}

std::string render_json(const run_report &run)
{
	return render_whole<json_renderer>(run, std::string_view(run.version),
	    run.timestamp_seconds);
}

std::string render_prometheus(const run_report &run)
{
	return render_whole<prometheus_renderer>(run, std::string_view(run.version),
	    run.timestamp_seconds, run.devices.size());
}

} // namespace ssd_health
