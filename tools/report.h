// SPDX-License-Identifier: MIT
// ssd-health's result record and its three renderings (table, JSON,
// Prometheus text), kept apart from the gathering so they need no device.
#ifndef SSD_HEALTH_REPORT_H
#define SSD_HEALTH_REPORT_H

#include <charconv>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// libssd's result codes alone: libssd.h brings libnvpair's headers, which
// cannot share a translation unit with the JSON library the tool's tests
// read reports with.
#include "libssd_values.h"
#include "text.h"

namespace ssd_health {

// How a question ended: the bounded vocabulary shared by the JSON
// "*_status" keys and the Prometheus "status" label.
enum class status {
	answered,
	not_supported,	// no plug-in serves the drive (a hard disk, a CD-ROM)
	not_reported,	// the drive's plug-ins do not answer this question
	open_failed,	// the device or the SCSI access library could not be opened
	command_failed, // a command failed or ended with a bad SCSI status
	malformed,	// the drive's data differed from what the standard says
	no_memory,
	plugin_failed, // any other code, from a plug-in or the name-value library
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
	    : code(code_), message(std::move(message_)), why(status_of_code(code_))
	{
	}
	// A failure before libssd was asked (opening the device, INQUIRY).
	failure(status why_, std::string message_) : message(std::move(message_)), why(why_) {}

	// The libssd result code; none when the failure came before libssd was
	// asked.
	std::optional<int> code;
	// The ssd_errmsg() text, or the tool's own text when there is no code.
	std::string message;
	status why; // never status::answered
};

// What one device answered. When the device could not be opened or
// identified, or ssd_open() failed, both answers hold that same failure.
struct device_result {
	std::string device; // the path as given or found
	// As reported (padding kept) or as overridden; none when unknown.
	std::optional<std::string> vendor;
	std::optional<std::string> product;	     // likewise
	std::variant<failure, unsigned> endurance;   // percentage of endurance used, 0..100
	std::variant<failure, std::string> use_case; // the plug-in's use-case text
	// The INQUIRY product revision, padding kept; none when unknown.
	std::optional<std::string> revision = {};
	// The Unit Serial Number page, trimmed; none when the drive gives none.
	std::optional<std::string> serial = {};
	// The answer's "endurance-source"; none when not answered or not said.
	std::optional<std::string> endurance_source = {};
	// The answer's "use-case-source" ("FILE:LINE"), "vendor plug-in" when not
	// said; none when not answered.
	std::optional<std::string> use_case_source = {};
};

// A failure as the table shows it: its message and code, "not reported"
// when no plug-in answers the question.
std::string failure_text(const failure &f);

// The version of the JSON document's layout, raised when a key changes.
constexpr int json_format_version = 1;

// Where a rendering goes: the text is gathered in a small fixed buffer and
// handed to a writer whenever the buffer fills and at flush(), so that
// streaming a rendering allocates nothing.
class text_stream {
public:
	// Takes all of @text or returns false, and never throws; called with
	// what the buffer holds.
	using write_fn = bool (*)(void *context, std::string_view text);
	text_stream(write_fn write, void *context) noexcept : write_(write), context_(context) {}
	text_stream(const text_stream &) = delete;
	text_stream &operator=(const text_stream &) = delete;

	void put(std::string_view text) noexcept;
	void put(char c) noexcept
	{
		if (used_ == sizeof buffer_)
			drain();
		buffer_[used_++] = c;
	}
	// Hands on what is buffered. Return: false when any write has failed
	// (what followed it was dropped).
	bool flush() noexcept;

private:
	void drain() noexcept;

	write_fn write_;
	void *context_;
	bool ok_ = true;
	size_t used_ = 0;
	char buffer_[4096];
};

// Writes @n in decimal to @out.
template <class Number>
inline void put_number(text_stream &out, Number n) noexcept
{
	char digits[24];
	const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
	out.put(std::string_view(digits, static_cast<size_t>(end - digits)));
}

// A rendering fed one device at a time, in the order the devices are asked:
// device() for each, then finish() once; the text goes to the text_stream
// given at construction, which the caller flushes.
class report_renderer {
public:
	virtual ~report_renderer() = default;
	virtual void device(const device_result &r) = 0;
	virtual void finish() = 0;
};

// One JSON object (keys in the man page) holding the array of devices,
// ending in a newline; laid out as nlohmann::json's dump with an indent of
// two writes it. Bytes that are not UTF-8 become U+FFFD. The head is written
// at construction; device() writes that device's object at once and, like
// finish(), allocates nothing.
class json_renderer final : public report_renderer {
public:
	json_renderer(text_stream &out, std::string_view version,
	    int64_t timestamp_seconds) noexcept;
	void device(const device_result &r) noexcept override;
	void finish() noexcept override;

private:
	text_stream &out_;
	bool first_ = true;
};

// node_exporter textfile-collector text: the tool's version, the run's
// timestamp and device count, each device's identity and one status sample
// per question, the endurance gauge and the use-case info metric (the label
// and its source as labels). Label
// values are valid UTF-8. HELP and TYPE lines are always there. The head
// and each identity line are written as they come; a family holds all its
// samples together, so what the later families need of each device is kept
// until finish(). Throws std::bad_alloc when memory runs out.
class prometheus_renderer final : public report_renderer {
public:
	prometheus_renderer(text_stream &out, std::string_view version, int64_t timestamp_seconds,
	    size_t devices);
	void device(const device_result &r) override;
	void finish() override;

private:
	struct kept {
		std::string device; // as a label value
		status endurance, use_case;
		std::optional<unsigned> percent;
		std::optional<std::string> use_case_label;
		std::string use_case_source; // as a label value
	};
	text_stream &out_;
	std::vector<kept> kept_;
};

// A table with a header line, one line per device, columns padded to their
// display width; vendor, product and revision trimmed of spaces ("-" when
// unknown or all spaces), unprintable bytes shown as "?"; a failed answer
// shows its message and code, "not reported" when no plug-in answers that
// question, and a failure common to both answers (the device, the open)
// only once. @wide adds the revision, the serial number and the sources of
// the endurance and use-case answers ("-" when not said). No device renders
// as nothing. The widths need every row: the rows' printable text is kept
// until finish(). Throws std::bad_alloc when memory runs out.
class table_renderer final : public report_renderer {
public:
	table_renderer(text_stream &out, bool wide);
	void device(const device_result &r) override;
	void finish() override;

private:
	static constexpr size_t max_columns = 9;
	struct row {
		std::string cells; // the printable cells, each ended by a NUL
		size_t width[max_columns];
	};
	void add_row(std::initializer_list<std::string_view> cells);

	text_stream &out_;
	bool wide_;
	size_t columns_;
	std::vector<row> rows_;
	size_t width_[max_columns] = {};
};

// 0 when every question of every device was answered, not supported or
// not reported (also for no device), else 1.
int exit_status(std::span<const device_result> results);

} // namespace ssd_health

#endif
