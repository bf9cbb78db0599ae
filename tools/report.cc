// SPDX-License-Identifier: MIT
// The renderings of ssd-health's result records.
#include "report.h"
#include "text.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <new>

namespace ssd_health {

// Turns the per-device results into a table, a JSON document or Prometheus text, and into the
// process's exit status. A renderer writes its head when constructed, takes one device at a time
// and must be finished once, because the JSON brackets, the later metric families and the table's
// lines are written only then. Text passes through text_stream's fixed buffer to a writer
// callback, whose first failure is remembered and comes back from flush(). JSON is streamed as
// devices arrive, while the other two keep rows or samples in memory until the end.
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

// Several library codes fold into one status, so a caller that needs the exact cause must keep the
// code as well. A code not listed here, including one added later, becomes plugin_failed and
// therefore counts as a failure of the run.
status status_of_code(int code)
{
	switch (code) {
	case SSDRC_NO_MEMORY: case LSIRC_NO_MEMORY: return status::no_memory;
	case SSDRC_NOT_SUPPORTED: return status::not_supported;
	case SSDRC_PLUGIN_METH_NOT_FOUND: return status::not_reported;
	case SSDRC_INVALID_PATH: case LSIRC_INIT_FAILED: case LSIRC_TARGET_OPEN_FAILED:
		return status::open_failed;
	case LSIRC_COMMAND_FAILED: return status::command_failed;
	case LSIRC_VALIDATION_FAILED: return status::malformed;
	default: return status::plugin_failed;
	}
}

// Written as exclusions, so a status added to the enum makes the run fail until it is named here.
bool is_failure(status s)
{
	return s != status::answered && s != status::not_supported && s != status::not_reported;
}

// With a code 7 and the message "no reply" this gives "no reply (code 7)"; a failure from before
// libssd was asked has no code and shows its message alone.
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

// Strips the space character only, not tabs or NULs. The result is a view into @s, so it must not
// outlive the caller's string. For "  AB " first is 2 and the last non-space is 3, giving a length
// of 3 - 2 + 1 = 2.
std::string_view trim_spaces(std::string_view s)
{
	const auto first = s.find_first_not_of(' ');
	// An all-space or empty string has to leave here: npos in the arithmetic below would be
	// meaningless.
	if (first == std::string_view::npos)
		return {};
	return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// An unknown value and one made only of spaces both show as "-", so the column is not left blank.
std::string identity_cell(const std::optional<std::string> &s)
{
	const std::string_view trimmed = s ? trim_spaces(*s) : std::string_view{};
	return trimmed.empty() ? "-" : std::string(trimmed);
}

// One overload for each type an answer can hold; answer_cell() picks among them through
// std::visit, so a new alternative in either variant needs its own overload to compile.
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
	// Compares code and message. Two failures without a code match on their message alone, since
	// two empty optionals are equal.
	const auto *e = std::get_if<failure>(&r.endurance);
	const auto *u = std::get_if<failure>(&r.use_case);
	return e != nullptr && u != nullptr && e->code == u->code && e->message == u->message;
}

} // namespace

// Once a write has failed the writer is not called again, so the output stops at the failure
// instead of continuing with a gap.
void text_stream::drain() noexcept
{
	if (ok_ && used_ > 0)
		ok_ = write_(context_, std::string_view(buffer_, used_));
	// Reset after a failure too. Otherwise the buffer would stay full, put(string_view) would loop
	// forever copying zero bytes, and put(char) would write past its end.
	used_ = 0;
}

// Splits text larger than the free space. With an empty buffer, 5000 bytes are copied as 4096,
// then a drain, then 904. A buffer that is exactly full is not drained until the next put() or
// flush().
void text_stream::put(std::string_view text) noexcept
{
	while (!text.empty()) {
		if (used_ == sizeof buffer_)
			drain();
		const size_t n = std::min(text.size(), sizeof buffer_ - used_);
		std::memcpy(buffer_ + used_, text.data(), n);
		used_ += n;
		text.remove_prefix(n);
	}
}

// Needed after the last put(), as up to a whole buffer of text may still be waiting. The failure
// state is never cleared, so later calls keep returning false.
bool text_stream::flush() noexcept
{
	drain();
	return ok_;
}

namespace {

// A JSON string as nlohmann::json writes it without ensure_ascii: quote,
// backslash and the C0 controls escaped (the short forms where JSON has
// them, else \u00xx in lower case), every invalid sequence one U+FFFD.
void put_json_string(text_stream &out, std::string_view s) noexcept
{
	static constexpr char hex[] = "0123456789abcdef";
	out.put('"');
	// The loop has no increment: decode_utf8() moves i past what it read, also for an invalid
	// sequence, and the loop relies on that to end.
	for (size_t i = 0; i < s.size();) {
		const size_t start = i;
		const auto cp = decode_utf8(s, i);
		if (!cp) {
			out.put("\xEF\xBF\xBD");
			continue;
		}
		switch (*cp) {
		case '"': out.put("\\\""); break;
		case '\\': out.put("\\\\"); break;
		case '\b': out.put("\\b"); break;
		case '\f': out.put("\\f"); break;
		case '\n': out.put("\\n"); break;
		case '\r': out.put("\\r"); break;
		case '\t': out.put("\\t"); break;
		default:
			if (*cp < 0x20) {
				const char esc[] = {'\\', 'u', '0', '0', hex[*cp >> 4], hex[*cp & 0xf]};
				out.put(std::string_view(esc, sizeof esc));
			} else {
				// Copies the original bytes from start to i, so a valid multi-byte character goes
				// out unchanged without being encoded again.
				out.put(s.substr(start, i - start));
			}
		}
	}
	out.put('"');
}

template <class Number>
void put_number(text_stream &out, Number n) noexcept
{
	char digits[24];
	const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
	out.put(std::string_view(digits, static_cast<size_t>(end - digits)));
}

// A key of a device's object (indented six), after a comma unless @first.
void put_key(text_stream &out, std::string_view prefix, std::string_view suffix = {},
    bool first = false) noexcept
{
	// The comma is written before a key rather than after a value, so the last key of the object
	// needs no special case. Prefix and suffix are put separately because joining them would
	// allocate.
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
	// Null when the question was answered. put_answer runs only in that case, which is what keeps
	// the std::get in the callers' lambdas from throwing inside a noexcept function.
	const auto *f = std::get_if<failure>(&answer);
	put_key(out, value_key);
	if (f)
		out.put("null");
	else
		put_answer(answer);
	put_key(out, prefix, "_status");
	put_json_string(out, status_name(f ? f->why : status::answered));
	put_key(out, prefix, "_code");
	// The code appears here for not_supported and not_reported as well, although the error key
	// below is then null.
	put_optional_code(out, f ? f->code : std::nullopt);
	put_key(out, prefix, "_error");
	// The error object is indented by hand to match its depth: eight spaces for its keys, six for
	// its closing brace.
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

// Leaves the devices array and the outer object open, so the text is not valid JSON until finish()
// has run.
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
	// The separator is written ahead of each device but the first, so the number of devices need
	// not be known.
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
	// With no device the array closes on the same line, as "[]"; otherwise the bracket goes on a
	// line of its own.
	out_.put(first_ ? "]\n}\n" : "\n  ]\n}\n");
}

namespace {

// Label values are UTF-8 and escape backslash, double quote and newline;
// every byte of another control character (C0, DEL, C1) shows as "?", as in
// the table, so that no terminal reading the file acts on it.
std::string label_value(std::string_view s)
{
	// Made valid first, so the byte tests below can take 0xC2 as the lead byte of a two-byte
	// character.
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
		// c is unsigned, so bytes from 0x80 up are not below 0x20 and multi-byte characters
		// survive. Newline has its own case above and so is escaped rather than shown as "?".
		default: out += c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
		}
	}
	return out;
}

// An unknown identity gives an empty label value, where the table shows "-".
std::string identity_label(const std::optional<std::string> &s)
{
	return label_value(s ? trim_spaces(*s) : std::string_view{});
}

// Must come directly before the family's samples. The help text is written as it stands, so it
// must hold no newline or backslash.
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

// @device must already have gone through label_value(), as it is written unescaped. An unsupported
// drive gives status="not_supported" and the value 0.
void status_sample(text_stream &out, const std::string &device, std::string_view question,
    status s)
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

prometheus_renderer::prometheus_renderer(text_stream &out, std::string_view version,
    int64_t timestamp_seconds, size_t devices)
    : out_(out)
{
	family(out_, "ssd_health_info", "The ssd-health version that wrote these metrics (always 1).");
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
	// Opened last, because device() appends its samples straight under these lines; another family
	// written between them would split this one.
	family(out_, "ssd_device_info",
	       "Identity of a device as it reports it, trimmed of spaces (always 1).");
	// Makes room for the expected devices up front, so keeping them does not reallocate unless
	// more arrive than were announced.
	kept_.reserve(devices);
}

void prometheus_renderer::device(const device_result &r)
{
	// Positional initialisation: the order must follow the members of kept. The two statuses share
	// a type, so swapping them would still compile.
	kept k{label_value(r.device), status_of(r.endurance), status_of(r.use_case), std::nullopt,
	       std::nullopt, std::string()};
	if (const auto *v = std::get_if<unsigned>(&r.endurance))
		k.percent = *v;
	// The label is set only for an answered use case, and finish() reads its presence, not its
	// content, so an empty answer still gets a sample.
	if (const auto *u = std::get_if<std::string>(&r.use_case)) {
		k.use_case_label = label_value(*u);
		k.use_case_source = label_value(r.use_case_source.value_or(""));
	}
	// Written even when both questions failed, so the device still appears in the output. It uses
	// k.device and must therefore stay ahead of the move below.
	out_.put("ssd_device_info{device=\"" + k.device + "\",vendor=\"" + identity_label(r.vendor) +
		 "\",product=\"" + identity_label(r.product) + "\",revision=\"" +
		 identity_label(r.revision) + "\",serial=\"" + identity_label(r.serial) + "\"} 1\n");
	kept_.push_back(std::move(k));
}

void prometheus_renderer::finish()
{
	family(out_, "ssd_query_answered",
	       "Whether a device answered a question (1) or not (0); status says why.");
	// The kept devices are walked once per family instead of once in all, since the samples of one
	// family have to stand together.
	for (const auto &k : kept_) {
		status_sample(out_, k.device, "endurance", k.endurance);
		status_sample(out_, k.device, "use_case", k.use_case);
	}
	family(out_, "ssd_endurance_used_percent",
	       "SSD endurance used in percent (0 = new, 100 = worn out), from the drive's "
	       "endurance indicator.");
	for (const auto &k : kept_) {
		// A device without an answer gets no sample: a 0 would read as a new drive.
		if (!k.percent)
			continue;
		out_.put("ssd_endurance_used_percent{device=\"");
		out_.put(k.device);
		out_.put("\"} ");
		put_number(out_, *k.percent);
		out_.put("\n");
	}
	family(out_, "ssd_use_case_info", "SSD use case as reported by the drive's plug-in, "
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

// columns_ must equal the number of cells in the add_row() calls here and in device(), and may not
// exceed max_columns. The header is stored as an ordinary row, so its titles count towards the
// column widths.
table_renderer::table_renderer(text_stream &out, bool wide)
    : out_(out), wide_(wide), columns_(wide ? 9 : 5)
{
	if (wide)
		add_row({"DEVICE", "VENDOR", "PRODUCT", "REVISION", "SERIAL", "ENDURANCE USED", "SOURCE",
			 "USE CASE", "USE CASE SOURCE"});
	else
		add_row({"DEVICE", "VENDOR", "PRODUCT", "ENDURANCE USED", "USE CASE"});
}

void table_renderer::add_row(std::initializer_list<std::string_view> cells)
{
	// Zeroes the widths as well, so columns the narrow table does not use hold 0.
	row r{{}, {}};
	size_t i = 0;
	for (auto c : cells) {
		// printable() leaves no NUL: it ends each cell.
		const display_text shown = printable(c);
		r.cells += shown.text;
		r.cells += '\0';
		// Width on the display, not bytes, is kept, since the two can differ for text that is not
		// ASCII. The index is not checked against max_columns; callers pass 5 or 9 cells.
		r.width[i] = shown.width;
		width_[i] = std::max(width_[i], shown.width);
		i++;
	}
	rows_.push_back(std::move(r));
}

void table_renderer::device(const device_result &r)
{
	const std::string vendor = identity_cell(r.vendor), product = identity_cell(r.product);
	const std::string endurance = answer_cell(r.endurance);
	// A shared failure is spelled out in the endurance column and the use case shows "-".
	const std::string use_case = same_failure(r) ? "-" : answer_cell(r.use_case);
	if (wide_)
		add_row({r.device, vendor, product, identity_cell(r.revision), identity_cell(r.serial),
			 endurance, identity_cell(r.endurance_source), use_case,
			 identity_cell(r.use_case_source)});
	else
		add_row({r.device, vendor, product, endurance, use_case});
}

void table_renderer::finish()
{
	// With no device the header stands alone, so that the run still shows
	// what it would have listed (a controller without drives, an empty scan).
	for (const auto &r : rows_) {
		std::string_view cells = r.cells;
		for (size_t i = 0; i < columns_; i++) {
			// Cells are found by their ending NUL, so each row must hold exactly columns_ of them.
			const size_t end = cells.find('\0');
			out_.put(cells.substr(0, end));
			cells.remove_prefix(end + 1);
			// The last column is not padded, which keeps filler spaces off the end of the line.
			if (i + 1 == columns_)
				break;
			// Two spaces separate columns. A cell 6 wide in a column 9 wide is followed by 9 - 6 +
			// 2 = 5. The subtraction cannot wrap, because width_ is the largest width over all
			// rows, this one included.
			for (size_t pad = width_[i] - r.width[i] + 2; pad > 0; pad--)
				out_.put(' ');
		}
		out_.put('\n');
	}
}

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

// Takes a renderer type and its constructor arguments after the stream, and runs the whole
// sequence for a report already gathered in memory.
template <class Renderer, class... Args>
std::string render_whole(const run_report &run, Args... args)
{
	std::string text;
	text_stream out(append_to_string, &text);
	Renderer renderer(out, args...);
	for (const auto &r : run.devices)
		renderer.device(r);
	renderer.finish();
	// The tail of the text reaches the string only here; returning without the flush would cut the
	// rendering short.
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
	// The version goes as a view to avoid copying the string through the by-value arguments; @run
	// outlives the call, so the view stays valid.
	return render_whole<json_renderer>(run, std::string_view(run.version), run.timestamp_seconds);
}

std::string render_prometheus(const run_report &run)
{
	return render_whole<prometheus_renderer>(run, std::string_view(run.version),
						 run.timestamp_seconds, run.devices.size());
}

// One failed question on one device is enough for 1, even when the other was answered. An empty
// span gives 0, as any_of is false for it.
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
