// SPDX-License-Identifier: MIT
// The Prometheus text rendering of ssd-health's result records.
#include "report.h"
#include "text.h"

namespace ssd_health {

namespace {

// Label values are UTF-8 and escape backslash, double quote and newline;
// every byte of another control character (C0, DEL, C1) shows as "?", as in
// the table, so that no terminal reading the file acts on it.
std::string label_value(std::string_view s)
{
	// Working on the valid_utf8() copy lets the byte scan below take 0xC2 as the lead of a
	// two-byte character.
	const std::string valid = valid_utf8(s);
	std::string out;
	out.reserve(valid.size());
	for (size_t i = 0; i < valid.size(); i++) {
		const auto c = static_cast<unsigned char>(valid[i]);
		// Past the last byte this is 0, which fails the range test below.
		const auto next = i + 1 < valid.size() ? static_cast<unsigned char>(valid[i + 1])
						       : 0;
		if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
			out += "??"; // U+0080-U+009F
			i++;
			continue;
		}
		switch (c) {
		case '\\':
			out += "\\\\";
			break;
		case '"':
			out += "\\\"";
			break;
		case '\n':
			out += "\\n";
			break;
		default:
			// Newline was caught above, so a tab ends up here as "?". Bytes from 0x80 up pass
			// unchanged, which carries multi-byte characters through.
			out += c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
		}
	}
	return out;
}

std::string identity_label(const std::optional<std::string> &s)
{
	// An absent value and one of only spaces both give an empty label.
	return label_value(s ? trim_spaces(*s) : std::string_view{});
}

// The text format wants these lines once per metric, ahead of its samples, and those samples in
// one block. @help goes out unescaped, so it must hold no newline or backslash.
void family(text_stream &out, std::string_view name, std::string_view help)
{
	out.put("# HELP ");
	out.put(name);
	out.put(" ");
	out.put(help);
	out.put("\n# TYPE ");
	out.put(name);
	out.put(" gauge\n");
}

// @device and @question are written as they are: the device must already have gone through
// label_value().
void status_sample(text_stream &out, const std::string &device, std::string_view question, status s)
{
	out.put("ssd_query_answered{device=\"");
	out.put(device);
	out.put("\",question=\"");
	out.put(question);
	out.put("\",status=\"");
	out.put(status_name(s));
	out.put(s == status::answered ? "\"} 1\n" : "\"} 0\n");
}

template <class Answer>
status status_of(const Answer &answer)
{
	const auto *f = std::get_if<failure>(&answer);
	return f ? f->why : status::answered;
}

} // namespace

// The ssd_device_info header has to come last here, because device() writes that family's samples
// straight after it.
prometheus_renderer::prometheus_renderer(text_stream &out, std::string_view version,
    int64_t timestamp_seconds, size_t devices)
    : out_(out)
{
	family(out_, "ssd_health_info",
	    "The ssd-health version that wrote these metrics (always 1).");
	out_.put("ssd_health_info{version=\"" + label_value(version) + "\"} 1\n");
	family(out_, "ssd_health_last_run_timestamp_seconds",
	    "When ssd-health started the run, in seconds since the epoch.");
	out_.put("ssd_health_last_run_timestamp_seconds ");
	put_number(out_, timestamp_seconds);
	out_.put("\n");
	family(out_, "ssd_health_devices", "Devices the run asked.");
	out_.put("ssd_health_devices ");
	put_number(out_, devices);
	out_.put("\n");
	family(out_, "ssd_device_info",
	    "Identity of a device as it reports it, trimmed of spaces (always 1).");
	kept_.reserve(devices);
}

// Only the identity sample is written now. The other families each need their samples together, so
// their values wait in kept_ until finish().
void prometheus_renderer::device(const device_result &r)
{
	kept k{ label_value(r.device), status_of(r.endurance), status_of(r.use_case), std::nullopt,
		std::nullopt, std::string() };
	// After a failure the percentage stays unset, so that finish() writes no sample instead of a
	// 0, which would read as a new drive.
	if (const auto *v = std::get_if<unsigned>(&r.endurance))
		k.percent = *v;
	if (const auto *u = std::get_if<std::string>(&r.use_case)) {
		k.use_case_label = label_value(*u);
		k.use_case_source = label_value(r.use_case_source.value_or(""));
	}
	out_.put("ssd_device_info{device=\"" + k.device + "\",vendor=\"" +
	    identity_label(r.vendor) + "\",product=\"" + identity_label(r.product) +
	    "\",revision=\"" + identity_label(r.revision) + "\",serial=\"" +
	    identity_label(r.serial) + "\"} 1\n");
	// The move empties k, so it must follow the sample above, which reads k.device.
	kept_.push_back(std::move(k));
}

// Call once, after the last device(): kept_ is not cleared. The headers are written even when no
// device has a sample for them.
void prometheus_renderer::finish()
{
	family(out_, "ssd_query_answered",
	    "Whether a device answered a question (1) or not (0); status says why.");
	for (const auto &k : kept_) {
		status_sample(out_, k.device, "endurance", k.endurance);
		status_sample(out_, k.device, "use_case", k.use_case);
	}
	family(out_, "ssd_endurance_used_percent",
	    "SSD endurance used in percent (0 = new, 100 = worn out), from the drive's "
	    "endurance indicator.");
	for (const auto &k : kept_) {
		// This tests for presence, not value: an answer of 0 percent still gets its sample.
		if (!k.percent)
			continue;
		out_.put("ssd_endurance_used_percent{device=\"");
		out_.put(k.device);
		out_.put("\"} ");
		put_number(out_, *k.percent);
		out_.put("\n");
	}
	family(out_, "ssd_use_case_info",
	    "SSD use case as reported by the drive's plug-in, "
	    "and where it came from (always 1).");
	for (const auto &k : kept_) {
		if (!k.use_case_label)
			continue;
		out_.put("ssd_use_case_info{device=\"");
		out_.put(k.device);
		out_.put("\",use_case=\"");
		out_.put(*k.use_case_label);
		out_.put("\",source=\"");
		out_.put(k.use_case_source);
		out_.put("\"} 1\n");
	}
}

} // namespace ssd_health
