// SPDX-License-Identifier: MIT
// The JSON rendering of ssd-health's result records.
#include "report.h"
#include "text.h"

namespace ssd_health {

namespace {

// A JSON string as nlohmann::json writes it without ensure_ascii: quote,
// backslash and the C0 controls escaped (the short forms where JSON has
// them, else \u00xx in lower case), every invalid sequence one U+FFFD.
void put_json_string(text_stream &out, std::string_view s) noexcept
{
	static constexpr char hex[] = "0123456789abcdef";
	out.put('"');
	for (size_t i = 0; i < s.size();) {
		const size_t start = i;
		const auto cp = decode_utf8(s, i);
		if (!cp) {
			out.put("\xEF\xBF\xBD");
			continue;
		}
		switch (*cp) {
		case '"':
			out.put("\\\"");
			break;
		case '\\':
			out.put("\\\\");
			break;
		case '\b':
			out.put("\\b");
			break;
		case '\f':
			out.put("\\f");
			break;
		case '\n':
			out.put("\\n");
			break;
		case '\r':
			out.put("\\r");
			break;
		case '\t':
			out.put("\\t");
			break;
		default:
			if (*cp < 0x20) {
				const char esc[] = { '\\', 'u', '0', '0', hex[*cp >> 4],
					hex[*cp & 0xf] };
				out.put(std::string_view(esc, sizeof esc));
			} else {
				out.put(s.substr(start, i - start));
			}
		}
	}
	out.put('"');
}

// A key of a device's object (indented six), after a comma unless @first.
void put_key(text_stream &out, std::string_view prefix, std::string_view suffix = {},
    bool first = false) noexcept
{
	out.put(first ? "      \"" : ",\n      \"");
	out.put(prefix);
	out.put(suffix);
	out.put("\": ");
}

void put_optional_string(text_stream &out, const std::optional<std::string> &s) noexcept
{
	if (s)
		put_json_string(out, *s);
	else
		out.put("null");
}

void put_optional_code(text_stream &out, const std::optional<int> &code) noexcept
{
	if (code)
		put_number(out, *code);
	else
		out.put("null");
}

// Each question gives four keys: its answer, its status, the libssd code
// when it was not answered, and an error object only for a real failure.
template <class Answer, class PutAnswer>
void put_question(text_stream &out, std::string_view prefix, const Answer &answer,
    std::string_view value_key, PutAnswer put_answer) noexcept
{
	const auto *f = std::get_if<failure>(&answer);
	put_key(out, value_key);
	if (f)
		out.put("null");
	else
		put_answer(answer);
	put_key(out, prefix, "_status");
	put_json_string(out, status_name(f ? f->why : status::answered));
	put_key(out, prefix, "_code");
	put_optional_code(out, f ? f->code : std::nullopt);
	put_key(out, prefix, "_error");
	if (f && is_failure(f->why)) {
		out.put("{\n        \"code\": ");
		put_optional_code(out, f->code);
		out.put(",\n        \"message\": ");
		put_json_string(out, f->message);
		out.put("\n      }");
	} else {
		out.put("null");
	}
}

} // namespace

json_renderer::json_renderer(text_stream &out, std::string_view version,
    int64_t timestamp_seconds) noexcept
    : out_(out)
{
	out_.put("{\n  \"tool\": \"ssd-health\",\n  \"version\": ");
	put_json_string(out_, version);
	out_.put(",\n  \"format_version\": ");
	put_number(out_, json_format_version);
	out_.put(",\n  \"run_timestamp_seconds\": ");
	put_number(out_, timestamp_seconds);
	out_.put(",\n  \"devices\": [");
}

void json_renderer::device(const device_result &r) noexcept
{
	out_.put(first_ ? "\n    {\n" : ",\n    {\n");
	first_ = false;
	put_key(out_, "device", {}, true);
	put_json_string(out_, r.device);
	put_key(out_, "vendor");
	put_optional_string(out_, r.vendor);
	put_key(out_, "product");
	put_optional_string(out_, r.product);
	put_key(out_, "revision");
	put_optional_string(out_, r.revision);
	put_key(out_, "serial");
	put_optional_string(out_, r.serial);
	put_question(out_, "endurance", r.endurance, "endurance_used_percent",
	    [this](const auto &a) { put_number(out_, std::get<unsigned>(a)); });
	put_key(out_, "endurance_source");
	put_optional_string(out_, r.endurance_source);
	put_question(out_, "use_case", r.use_case, "use_case",
	    [this](const auto &a) { put_json_string(out_, std::get<std::string>(a)); });
	put_key(out_, "use_case_source");
	put_optional_string(out_, r.use_case_source);
	out_.put("\n    }");
}

void json_renderer::finish() noexcept
{
	out_.put(first_ ? "]\n}\n" : "\n  ]\n}\n");
}

} // namespace ssd_health
