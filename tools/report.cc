// SPDX-License-Identifier: MIT
// The renderings of ssd-health's result records.
#include "report.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace ssd_health {

namespace {

std::string_view trim_spaces(std::string_view s)
{
	const auto first = s.find_first_not_of(' ');
	if (first == std::string_view::npos)
		return {};
	return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// A drive's or a path's bytes must not move the terminal's cursor.
std::string printable(std::string_view s)
{
	std::string out(s);
	for (char &c : out) {
		const auto u = static_cast<unsigned char>(c);
		if (u < 0x20 || u == 0x7f)
			c = '?';
	}
	return out;
}

// The code libssd gives when no plug-in on the handle answers a question.
constexpr int method_not_found = 1005;

std::string failure_text(const failure &f)
{
	if (!f.code)
		return f.message;
	// Standard drives rate no use case: say so plainly rather than as an error.
	if (*f.code == method_not_found)
		return "not reported";
	return f.message + " (code " + std::to_string(*f.code) + ")";
}

std::string identity_cell(const std::optional<std::string> &s)
{
	return s ? printable(trim_spaces(*s)) : "-";
}

std::string cell(const failure &f) { return failure_text(f); }
std::string cell(unsigned percent) { return std::to_string(percent) + "%"; }
std::string cell(const std::string &s) { return s; }

template <class Answer>
std::string answer_cell(const Answer &answer)
{
	return printable(std::visit([](const auto &a) { return cell(a); }, answer));
}

} // namespace

// Whether both answers failed for one reason (the device or the open), which
// the table then shows once.
bool same_failure(const device_result &r)
{
	const auto *e = std::get_if<failure>(&r.endurance);
	const auto *u = std::get_if<failure>(&r.use_case);
	return e != nullptr && u != nullptr && e->code == u->code && e->message == u->message;
}

std::string render_table(std::span<const device_result> results)
{
	if (results.empty())
		return {};
	using row = std::array<std::string, 5>;
	std::vector<row> rows{{"DEVICE", "VENDOR", "PRODUCT", "ENDURANCE USED", "USE CASE"}};
	for (const auto &r : results) {
		rows.push_back({
			printable(r.device),
			identity_cell(r.vendor),
			identity_cell(r.product),
			answer_cell(r.endurance),
			same_failure(r) ? "-" : answer_cell(r.use_case),
		});
	}
	std::array<size_t, 5> width{};
	for (const auto &cells : rows)
		for (size_t i = 0; i < cells.size(); i++)
			width[i] = std::max(width[i], cells[i].size());

	std::string out;
	for (const auto &cells : rows) {
		for (size_t i = 0; i + 1 < cells.size(); i++)
			out += cells[i] + std::string(width[i] - cells[i].size() + 2, ' ');
		out += cells.back() + "\n";
	}
	return out;
}

std::string render_json(std::span<const device_result> results)
{
	using json = nlohmann::ordered_json;
	const auto error_of = [](const auto &answer) -> json {
		if (const auto *f = std::get_if<failure>(&answer))
			return {{"code", f->code ? json(*f->code) : json(nullptr)},
				{"message", f->message}};
		return nullptr;
	};
	const auto optional_string = [](const std::optional<std::string> &s) -> json {
		return s ? json(*s) : json(nullptr);
	};

	json doc = json::array();
	for (const auto &r : results) {
		json obj = json::object();
		obj["device"] = r.device;
		obj["vendor"] = optional_string(r.vendor);
		obj["product"] = optional_string(r.product);
		const auto *endurance = std::get_if<unsigned>(&r.endurance);
		obj["endurance_used_percent"] = endurance ? json(*endurance) : json(nullptr);
		obj["endurance_error"] = error_of(r.endurance);
		const auto *use_case = std::get_if<std::string>(&r.use_case);
		obj["use_case"] = use_case ? json(*use_case) : json(nullptr);
		obj["use_case_error"] = error_of(r.use_case);
		doc.push_back(std::move(obj));
	}
	return doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

namespace {

// Label values escape backslash, double quote and newline, nothing else.
std::string label_value(std::string_view s)
{
	std::string out;
	out.reserve(s.size());
	for (char c : s) {
		switch (c) {
		case '\\': out += "\\\\"; break;
		case '"': out += "\\\""; break;
		case '\n': out += "\\n"; break;
		default: out += c;
		}
	}
	return out;
}

std::string device_labels(const device_result &r)
{
	const auto identity = [](const std::optional<std::string> &s) {
		return label_value(s ? trim_spaces(*s) : std::string_view{});
	};
	return "device=\"" + label_value(r.device) + "\",vendor=\"" + identity(r.vendor) +
	       "\",product=\"" + identity(r.product) + "\"";
}

} // namespace

std::string render_prometheus(std::span<const device_result> results)
{
	std::string out =
		"# HELP ssd_endurance_used_percent SSD endurance used in percent "
		"(0 = new, 100 = worn out), from the drive's endurance indicator.\n"
		"# TYPE ssd_endurance_used_percent gauge\n";
	for (const auto &r : results)
		if (const auto *v = std::get_if<unsigned>(&r.endurance))
			out += "ssd_endurance_used_percent{" + device_labels(r) + "} " +
			       std::to_string(*v) + "\n";
	out += "# HELP ssd_use_case_info SSD use case as reported by the drive's plug-in.\n"
	       "# TYPE ssd_use_case_info gauge\n";
	for (const auto &r : results)
		if (const auto *s = std::get_if<std::string>(&r.use_case))
			out += "ssd_use_case_info{" + device_labels(r) + ",use_case=\"" +
			       label_value(*s) + "\"} 1\n";
	return out;
}

int exit_status(std::span<const device_result> results)
{
	const bool all = std::all_of(results.begin(), results.end(), [](const auto &r) {
		return std::holds_alternative<unsigned>(r.endurance);
	});
	return all ? 0 : 1;
}

} // namespace ssd_health
