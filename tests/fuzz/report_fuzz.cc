// SPDX-License-Identifier: MIT
// Fuzzes ssd-health's three renderings over result records whose strings
// (path, identity, use case, messages) are any bytes. Checked: the JSON
// parses (so it is valid UTF-8) and keeps every device, in order; every
// line of the Prometheus text follows the exposition format, with one
// endurance sample per device that answered; and each rendering is valid
// UTF-8 whenever every input string is.
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "report.h"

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
		size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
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
					if (i + 1 >= line.size() || std::string_view("\\\"n").find(line[i + 1]) ==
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
	std::vector<ssd_health::device_result> results(in.byte() % 4);
	bool all_valid = true;
	size_t answered = 0;
	for (auto &r : results) {
		uint8_t flags = in.byte();
		r.device = in.text();
		std::string vendor = in.text(), product = in.text(), text = in.text();
		all_valid = all_valid && valid_utf8(r.device) && valid_utf8(vendor) &&
		    valid_utf8(product) && valid_utf8(text);
		if (flags & 1)
			r.vendor = vendor;
		if (flags & 2)
			r.product = product;
		if (flags & 4) {
			r.endurance = static_cast<unsigned>(in.byte() % 101);
			answered++;
		} else {
			r.endurance = ssd_health::failure{ std::nullopt, text };
		}
		if (flags & 8)
			r.use_case = text;
		else
			r.use_case = ssd_health::failure{ (flags & 16) ? std::optional<int>(1005) : std::nullopt,
				text };
	}

	std::string json = ssd_health::render_json(results);
	auto doc = nlohmann::json::parse(json, nullptr, false);
	if (doc.is_discarded() || !doc.is_array() || doc.size() != results.size())
		std::abort();
	for (size_t i = 0; i < results.size(); i++)
		if (valid_utf8(results[i].device) && doc[i]["device"] != results[i].device)
			std::abort();

	std::string prom = ssd_health::render_prometheus(results);
	if (prom.empty() || prom.back() != '\n')
		std::abort();
	size_t samples = 0;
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
	}
	if (samples != answered)
		std::abort();

	std::string table = ssd_health::render_table(results);
	if (all_valid && (!valid_utf8(prom) || !valid_utf8(table)))
		std::abort();
	return 0;
}
