// SPDX-License-Identifier: MIT
// The renderings of ssd-health's result records.
#include "report.h"

#include <algorithm>
#include <cwchar>
#include <locale.h>

#include <nlohmann/json.hpp>

#include "memory_reserve.h"

namespace ssd_health {

std::string_view status_name(status s)
{
	switch (s) {
	case status::answered: return "answered";
	case status::not_supported: return "not_supported";
	case status::not_reported: return "not_reported";
	case status::open_failed: return "open_failed";
	case status::command_failed: return "command_failed";
	case status::malformed: return "malformed";
	case status::no_memory: return "no_memory";
	case status::plugin_failed: break;
	}
	return "plugin_failed";
}

status status_of_code(int code)
{
	// libssd's and its SCSI layer's codes (the README's table).
	switch (code) {
	case 1000: case 4000: return status::no_memory;
	case 1001: return status::not_supported;
	case 1005: return status::not_reported;
	case 1009: case 4001: case 4002: return status::open_failed;
	case 4003: return status::command_failed;
	case 4004: return status::malformed;
	default: return status::plugin_failed;
	}
}

bool is_failure(status s)
{
	return s != status::answered && s != status::not_supported && s != status::not_reported;
}

namespace {

// One step of UTF-8 decoding from s[i]: the code point, or none for an
// invalid maximal subpart; @i moves past what was consumed (at least one
// byte). Overlong forms, surrogates and values above U+10FFFF are invalid.
std::optional<char32_t> decode(std::string_view s, size_t &i)
{
	const auto byte = [&s](size_t at) { return static_cast<unsigned char>(s[at]); };
	const unsigned lead = byte(i++);
	if (lead < 0x80)
		return lead;
	size_t more;
	unsigned lo = 0x80, hi = 0xbf;	// the range of the second byte
	char32_t cp;
	if (lead >= 0xc2 && lead <= 0xdf) {
		more = 1, cp = lead & 0x1f;
	} else if (lead >= 0xe0 && lead <= 0xef) {
		more = 2, cp = lead & 0x0f;
		if (lead == 0xe0)
			lo = 0xa0;
		else if (lead == 0xed)
			hi = 0x9f;
	} else if (lead >= 0xf0 && lead <= 0xf4) {
		more = 3, cp = lead & 0x07;
		if (lead == 0xf0)
			lo = 0x90;
		else if (lead == 0xf4)
			hi = 0x8f;
	} else {
		return std::nullopt;
	}
	for (size_t k = 0; k < more; k++, lo = 0x80, hi = 0xbf) {
		if (i >= s.size() || byte(i) < lo || byte(i) > hi)
			return std::nullopt;	// the byte that broke the sequence is read again
		cp = (cp << 6) | (byte(i++) & 0x3f);
	}
	return cp;
}

void append_utf8(std::string &out, char32_t cp)
{
	if (cp < 0x80) {
		out += static_cast<char>(cp);
	} else if (cp < 0x800) {
		out += static_cast<char>(0xc0 | (cp >> 6));
		out += static_cast<char>(0x80 | (cp & 0x3f));
	} else if (cp < 0x10000) {
		out += static_cast<char>(0xe0 | (cp >> 12));
		out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
		out += static_cast<char>(0x80 | (cp & 0x3f));
	} else {
		out += static_cast<char>(0xf0 | (cp >> 18));
		out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
		out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
		out += static_cast<char>(0x80 | (cp & 0x3f));
	}
}

// Display widths come from the C library's tables for UTF-8, in a locale of
// this thread only: the process's own LC_CTYPE stays "C", since libssd folds
// plug-in file names under it.
class utf8_widths {
public:
	utf8_widths() : loc_(newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0))) {}
	~utf8_widths()
	{
		if (loc_ != static_cast<locale_t>(0))
			freelocale(loc_);
	}
	utf8_widths(const utf8_widths &) = delete;
	utf8_widths &operator=(const utf8_widths &) = delete;

	// Columns of @cp, or -1 when it is not printable.
	int width(char32_t cp) const
	{
		if (cp < 0x20 || (cp >= 0x7f && cp < 0xa0))
			return -1;
		if (loc_ == static_cast<locale_t>(0))
			return 1;	// no UTF-8 tables: one column each
		const locale_t old = uselocale(loc_);
		const int w = wcwidth(static_cast<wchar_t>(cp));
		uselocale(old);
		return w;
	}

private:
	locale_t loc_;
};

} // namespace

std::string valid_utf8(std::string_view s)
{
	std::string out;
	out.reserve(s.size());
	for (size_t i = 0; i < s.size();) {
		const size_t start = i;
		if (decode(s, i))
			out.append(s.substr(start, i - start));
		else
			out += "\xEF\xBF\xBD";
	}
	return out;
}

display_text printable(std::string_view s)
{
	static const utf8_widths widths;
	display_text d{{}, 0};
	d.text.reserve(s.size());
	for (size_t i = 0; i < s.size();) {
		const size_t start = i;
		const auto cp = decode(s, i);
		const int w = cp ? widths.width(*cp) : -1;
		if (w < 0) {
			// Each byte of an invalid or unprintable sequence shows as one "?".
			d.text.append(i - start, '?');
			d.width += i - start;
		} else {
			append_utf8(d.text, *cp);
			d.width += static_cast<size_t>(w);
		}
	}
	return d;
}

std::string failure_text(const failure &f)
{
	// Standard drives rate no use case: say so plainly rather than as an error.
	if (f.why == status::not_reported)
		return "not reported";
	if (!f.code)
		return f.message;
	return f.message + " (code " + std::to_string(*f.code) + ")";
}

namespace {

std::string_view trim_spaces(std::string_view s)
{
	const auto first = s.find_first_not_of(' ');
	if (first == std::string_view::npos)
		return {};
	return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

std::string identity_cell(const std::optional<std::string> &s)
{
	const std::string_view trimmed = s ? trim_spaces(*s) : std::string_view{};
	return trimmed.empty() ? "-" : std::string(trimmed);
}

std::string cell(const failure &f) { return failure_text(f); }
std::string cell(unsigned percent) { return std::to_string(percent) + "%"; }
std::string cell(const std::string &s) { return s; }

template <class Answer>
std::string answer_cell(const Answer &answer)
{
	return std::visit([](const auto &a) { return cell(a); }, answer);
}

// Whether both answers failed for one reason (the device or the open), which
// the table then shows once.
bool same_failure(const device_result &r)
{
	const auto *e = std::get_if<failure>(&r.endurance);
	const auto *u = std::get_if<failure>(&r.use_case);
	return e != nullptr && u != nullptr && e->code == u->code && e->message == u->message;
}

} // namespace

std::string render_table(const run_report &run, bool wide)
{
	if (run.devices.empty())
		return {};
	std::vector<std::vector<display_text>> rows;
	const auto add_row = [&rows](std::initializer_list<std::string_view> cells) {
		std::vector<display_text> row;
		for (auto c : cells)
			row.push_back(printable(c));
		rows.push_back(std::move(row));
	};
	if (wide)
		add_row({"DEVICE", "VENDOR", "PRODUCT", "REVISION", "SERIAL", "ENDURANCE USED", "SOURCE",
			 "USE CASE"});
	else
		add_row({"DEVICE", "VENDOR", "PRODUCT", "ENDURANCE USED", "USE CASE"});
	for (const auto &r : run.devices) {
		const std::string vendor = identity_cell(r.vendor), product = identity_cell(r.product);
		const std::string endurance = answer_cell(r.endurance);
		const std::string use_case = same_failure(r) ? "-" : answer_cell(r.use_case);
		if (wide)
			add_row({r.device, vendor, product, identity_cell(r.revision),
				 identity_cell(r.serial), endurance, identity_cell(r.endurance_source),
				 use_case});
		else
			add_row({r.device, vendor, product, endurance, use_case});
	}
	std::vector<size_t> width(rows.front().size(), 0);
	for (const auto &cells : rows)
		for (size_t i = 0; i < cells.size(); i++)
			width[i] = std::max(width[i], cells[i].width);

	std::string out;
	for (const auto &cells : rows) {
		for (size_t i = 0; i + 1 < cells.size(); i++)
			out += cells[i].text + std::string(width[i] - cells[i].width + 2, ' ');
		out += cells.back().text + "\n";
	}
	return out;
}

std::string render_json(const run_report &run)
{
	using json = nlohmann::ordered_json;
	const auto optional_string = [](const std::optional<std::string> &s) -> json {
		return s ? json(*s) : json(nullptr);
	};
	// Each question gives four keys: its answer, its status, the libssd code
	// when it was not answered, and an error object only for a real failure.
	const auto add_question = [](json &obj, const std::string &prefix, const auto &answer,
				     const char *value_key, auto to_json) {
		const auto *f = std::get_if<failure>(&answer);
		obj[value_key] = f ? json(nullptr) : to_json(answer);
		obj[prefix + "_status"] = std::string(status_name(f ? f->why : status::answered));
		obj[prefix + "_code"] = f && f->code ? json(*f->code) : json(nullptr);
		if (f && is_failure(f->why))
			obj[prefix + "_error"] = {{"code", f->code ? json(*f->code) : json(nullptr)},
						  {"message", f->message}};
		else
			obj[prefix + "_error"] = nullptr;
	};

	json devices = json::array();
	for (const auto &r : run.devices) {
		// Stop at a failed allocation while the reserve can still unwind.
		check_memory();
		json obj = json::object();
		obj["device"] = r.device;
		obj["vendor"] = optional_string(r.vendor);
		obj["product"] = optional_string(r.product);
		obj["revision"] = optional_string(r.revision);
		obj["serial"] = optional_string(r.serial);
		add_question(obj, "endurance", r.endurance, "endurance_used_percent",
			     [](const auto &a) { return json(std::get<unsigned>(a)); });
		obj["endurance_source"] = optional_string(r.endurance_source);
		add_question(obj, "use_case", r.use_case, "use_case",
			     [](const auto &a) { return json(std::get<std::string>(a)); });
		devices.push_back(std::move(obj));
	}
	json doc = json::object();
	doc["tool"] = "ssd-health";
	doc["version"] = run.version;
	doc["format_version"] = json_format_version;
	doc["run_timestamp_seconds"] = run.timestamp_seconds;
	doc["devices"] = std::move(devices);
	check_memory();
	return doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

namespace {

// Label values are UTF-8 and escape backslash, double quote and newline;
// every byte of another control character (C0, DEL, C1) shows as "?", as in
// the table, so that no terminal reading the file acts on it.
std::string label_value(std::string_view s)
{
	const std::string valid = valid_utf8(s);
	std::string out;
	out.reserve(valid.size());
	for (size_t i = 0; i < valid.size(); i++) {
		const auto c = static_cast<unsigned char>(valid[i]);
		const auto next = i + 1 < valid.size() ? static_cast<unsigned char>(valid[i + 1]) : 0;
		if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
			out += "??";	// U+0080-U+009F
			i++;
			continue;
		}
		switch (c) {
		case '\\': out += "\\\\"; break;
		case '"': out += "\\\""; break;
		case '\n': out += "\\n"; break;
		default: out += c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
		}
	}
	return out;
}

std::string identity_label(const std::optional<std::string> &s)
{
	return label_value(s ? trim_spaces(*s) : std::string_view{});
}

void family(std::string &out, std::string_view name, std::string_view help)
{
	out.append("# HELP ").append(name).append(" ").append(help).append("\n");
	out.append("# TYPE ").append(name).append(" gauge\n");
}

template <class Answer>
void status_sample(std::string &out, const std::string &device, std::string_view question,
		   const Answer &answer)
{
	const auto *f = std::get_if<failure>(&answer);
	out.append("ssd_query_answered{device=\"").append(device).append("\",question=\"");
	out.append(question).append("\",status=\"");
	out.append(status_name(f ? f->why : status::answered)).append(f ? "\"} 0\n" : "\"} 1\n");
}

} // namespace

std::string render_prometheus(const run_report &run)
{
	std::string out;
	family(out, "ssd_health_info", "The ssd-health version that wrote these metrics (always 1).");
	out += "ssd_health_info{version=\"" + label_value(run.version) + "\"} 1\n";
	family(out, "ssd_health_last_run_timestamp_seconds",
	       "When ssd-health started the run, in seconds since the epoch.");
	out += "ssd_health_last_run_timestamp_seconds " + std::to_string(run.timestamp_seconds) + "\n";
	family(out, "ssd_health_devices", "Devices the run asked.");
	out += "ssd_health_devices " + std::to_string(run.devices.size()) + "\n";

	std::vector<std::string> devices;
	devices.reserve(run.devices.size());
	for (const auto &r : run.devices)
		devices.push_back(label_value(r.device));

	family(out, "ssd_device_info",
	       "Identity of a device as it reports it, trimmed of spaces (always 1).");
	for (size_t i = 0; i < run.devices.size(); i++) {
		const auto &r = run.devices[i];
		out += "ssd_device_info{device=\"" + devices[i] + "\",vendor=\"" +
		       identity_label(r.vendor) + "\",product=\"" + identity_label(r.product) +
		       "\",revision=\"" + identity_label(r.revision) + "\",serial=\"" +
		       identity_label(r.serial) + "\"} 1\n";
	}
	family(out, "ssd_query_answered",
	       "Whether a device answered a question (1) or not (0); status says why.");
	for (size_t i = 0; i < run.devices.size(); i++) {
		status_sample(out, devices[i], "endurance", run.devices[i].endurance);
		status_sample(out, devices[i], "use_case", run.devices[i].use_case);
	}
	family(out, "ssd_endurance_used_percent",
	       "SSD endurance used in percent (0 = new, 100 = worn out), from the drive's "
	       "endurance indicator.");
	for (size_t i = 0; i < run.devices.size(); i++)
		if (const auto *v = std::get_if<unsigned>(&run.devices[i].endurance))
			out += "ssd_endurance_used_percent{device=\"" + devices[i] + "\"} " +
			       std::to_string(*v) + "\n";
	family(out, "ssd_use_case_info", "SSD use case as reported by the drive's plug-in (always 1).");
	for (size_t i = 0; i < run.devices.size(); i++)
		if (const auto *s = std::get_if<std::string>(&run.devices[i].use_case))
			out += "ssd_use_case_info{device=\"" + devices[i] + "\",use_case=\"" +
			       label_value(*s) + "\"} 1\n";
	return out;
}

int exit_status(std::span<const device_result> results)
{
	const auto failed = [](const auto &answer) {
		const auto *f = std::get_if<failure>(&answer);
		return f != nullptr && is_failure(f->why);
	};
	const bool any = std::any_of(results.begin(), results.end(), [&failed](const auto &r) {
		return failed(r.endurance) || failed(r.use_case);
	});
	return any ? 1 : 0;
}

} // namespace ssd_health
