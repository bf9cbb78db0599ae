// SPDX-License-Identifier: MIT
// The table rendering of ssd-health's result records.
#include "report.h"
#include "text.h"

#include <algorithm>

namespace ssd_health {

namespace {

std::string identity_cell(const std::optional<std::string> &s)
{
	const std::string_view trimmed = s ? trim_spaces(*s) : std::string_view{};
	return trimmed.empty() ? "-" : std::string(trimmed);
}

std::string cell(const failure &f)
{
	return failure_text(f);
}
std::string cell(unsigned percent)
{
	return std::to_string(percent) + "%";
}
std::string cell(const std::string &s)
{
	return s;
}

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

table_renderer::table_renderer(text_stream &out, bool wide)
    : out_(out), wide_(wide), columns_(wide ? 9 : 5)
{
	if (wide)
		add_row({ "DEVICE", "VENDOR", "PRODUCT", "REVISION", "SERIAL", "ENDURANCE USED",
		    "SOURCE", "USE CASE", "USE CASE SOURCE" });
	else
		add_row({ "DEVICE", "VENDOR", "PRODUCT", "ENDURANCE USED", "USE CASE" });
}

void table_renderer::add_row(std::initializer_list<std::string_view> cells)
{
	row r{ {}, {} };
	size_t i = 0;
	for (auto c : cells) {
		// printable() leaves no NUL: it ends each cell.
		const display_text shown = printable(c);
		r.cells += shown.text;
		r.cells += '\0';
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
	const std::string use_case = same_failure(r) ? "-" : answer_cell(r.use_case);
	if (wide_)
		add_row({ r.device, vendor, product, identity_cell(r.revision),
		    identity_cell(r.serial), endurance, identity_cell(r.endurance_source), use_case,
		    identity_cell(r.use_case_source) });
	else
		add_row({ r.device, vendor, product, endurance, use_case });
}

void table_renderer::finish()
{
	// With no device the header stands alone, so that the run still shows
	// what it would have listed (a controller without drives, an empty scan).
	for (const auto &r : rows_) {
		std::string_view cells = r.cells;
		for (size_t i = 0; i < columns_; i++) {
			const size_t end = cells.find('\0');
			out_.put(cells.substr(0, end));
			cells.remove_prefix(end + 1);
			if (i + 1 == columns_)
				break;
			for (size_t pad = width_[i] - r.width[i] + 2; pad > 0; pad--)
				out_.put(' ');
		}
		out_.put('\n');
	}
}

} // namespace ssd_health
