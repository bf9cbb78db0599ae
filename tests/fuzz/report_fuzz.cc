// SPDX-License-Identifier: MIT
// Fuzzes ssd-health's three renderings over result records whose strings
// (path, identity, use case, messages) are any bytes. Checked: the JSON
// parses (so it is valid UTF-8) and keeps every device, in order, with its
// statuses; every line of the Prometheus text follows the exposition
// format, with one endurance sample per device that answered and two status
// samples per device; the Prometheus text and the table are valid UTF-8
// whatever the inputs, and the table holds no control byte.
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "report_strings.h"

namespace {

struct input {
	const uint8_t *p;
	size_t n;
	uint8_t byte() { return n > 0 ? (n--, *p++) : 0; }
	std::string text()
	{
		size_t len = std::min<size_t>(byte() % 48, n);
		std::string s(reinterpret_cast<const char *>(p), len);
		p += len;
		n -= len;
		return s;
	}
};

// Whether @s is well-formed UTF-8: no stray continuation byte, no overlong
// form, no surrogate, nothing above U+10FFFF.
bool valid_utf8(std::string_view s)
{
	for (size_t i = 0; i < s.size();) {
		auto c = static_cast<unsigned char>(s[i]);
		size_t len = c < 0x80 ? 1
		    : (c >> 5) == 6   ? 2
		    : (c >> 4) == 14  ? 3
		    : (c >> 3) == 30  ? 4
				      : 0;
		if (len == 0 || i + len > s.size())
			return false;
		uint32_t cp = len == 1 ? c : c & (0x7F >> len);
		for (size_t k = 1; k < len; k++) {
			auto d = static_cast<unsigned char>(s[i + k]);
			if ((d & 0xC0) != 0x80)
				return false;
			cp = cp << 6 | (d & 0x3F);
		}
		static const uint32_t least[] = { 0, 0, 0x80, 0x800, 0x10000 };
		if (cp < least[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
			return false;
		i += len;
	}
	return true;
}

bool is_name_char(char c, bool first)
{
	return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' ||
	    (!first && c >= '0' && c <= '9');
}

// One sample line: name{label="value",...} number. Returns the metric name,
// or an empty string when the line does not parse.
std::string sample_name(std::string_view line)
{
	size_t i = 0;
	while (i < line.size() && is_name_char(line[i], i == 0))
		i++;
	std::string name(line.substr(0, i));
	if (name.empty())
		return {};
	if (i < line.size() && line[i] == '{') {
		i++;
		while (i < line.size() && line[i] != '}') {
			size_t start = i;
			while (i < line.size() && is_name_char(line[i], i == start))
				i++;
			if (i == start || line.substr(i, 2) != "=\"")
				return {};
			for (i += 2; i < line.size() && line[i] != '"'; i++) {
				if (line[i] == '\\') {
					if (i + 1 >= line.size() ||
					    std::string_view("\\\"n").find(line[i + 1]) ==
						std::string_view::npos)
						return {};
					i++;
				}
			}
			if (i >= line.size())
				return {};
			i++;
			if (i < line.size() && line[i] == ',')
				i++;
		}
		if (i >= line.size())
			return {};
		i++;
	}
	if (i >= line.size() || line[i] != ' ' || i + 1 >= line.size())
		return {};
	for (i++; i < line.size(); i++)
		if (line[i] < '0' || line[i] > '9')
			return {};
	return name;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	input in{ data, size };
	ssd_health::run_report run{ "1.0.0", 1700000000, {} };
	auto &results = run.devices;
	const size_t count = in.byte() % 4;
	size_t answered = 0;
	for (size_t d = 0; d < count; d++) {
		uint8_t flags = in.byte();
		ssd_health::device_result r{ in.text(), std::nullopt, std::nullopt, 0u,
			std::string() };
		std::string vendor = in.text(), product = in.text(), text = in.text(),
			    serial = in.text();
		if (flags & 1)
			r.vendor = vendor;
		if (flags & 2)
			r.product = product;
		if (flags & 32)
			r.revision = product.substr(0, 4);
		if (flags & 64)
			r.serial = serial;
		const auto why = static_cast<ssd_health::status>(1 + in.byte() % 7);
		if (flags & 4) {
			r.endurance = static_cast<unsigned>(in.byte() % 101);
			answered++;
		} else {
			r.endurance = ssd_health::failure{ why, text };
		}
		if (flags & 8)
			r.use_case = text;
		else if (flags & 16)
			r.use_case = ssd_health::failure{ 1000 + in.byte() % 10, text };
		else
			r.use_case = ssd_health::failure{ why, text };
		results.push_back(std::move(r));
	}

	std::string json = ssd_health::render_json(run);
	auto top = nlohmann::json::parse(json, nullptr, false);
	if (top.is_discarded() || !top.is_object() || !top["devices"].is_array())
		std::abort();
	const auto &doc = top["devices"];
	if (doc.size() != results.size())
		std::abort();
	for (size_t i = 0; i < results.size(); i++) {
		if (valid_utf8(results[i].device) && doc[i]["device"] != results[i].device)
			std::abort();
		// An error object exactly when the status is a failure.
		for (const char *q : { "endurance", "use_case" }) {
			const std::string status = doc[i][std::string(q) + "_status"];
			const bool failed = status != "answered" && status != "not_supported" &&
			    status != "not_reported";
			if (doc[i][std::string(q) + "_error"].is_null() == failed)
				std::abort();
		}
	}

	std::string prom = ssd_health::render_prometheus(run);
	if (prom.empty() || prom.back() != '\n')
		std::abort();
	size_t samples = 0, statuses = 0;
	for (size_t at = 0; at < prom.size();) {
		size_t nl = prom.find('\n', at);
		std::string_view line(prom.data() + at, nl - at);
		at = nl + 1;
		if (line.starts_with("# HELP ") || line.starts_with("# TYPE "))
			continue;
		std::string name = sample_name(line);
		if (name.empty())
			std::abort();
		samples += name == "ssd_endurance_used_percent";
		statuses += name == "ssd_query_answered";
	}
	if (samples != answered || statuses != 2 * results.size())
		std::abort();
	if (!valid_utf8(prom))
		std::abort();

	std::string table = ssd_health::render_table(run, size > 0 && (data[0] & 1));
	if (!valid_utf8(table))
		std::abort();
	for (unsigned char c : table)
		if ((c < 0x20 && c != '\n') || c == 0x7f)
			std::abort();
	return 0;
}
