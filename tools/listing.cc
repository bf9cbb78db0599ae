// SPDX-License-Identifier: MIT
// The --list rendering and libssd's plug-in file names.
#include "listing.h"

#include <algorithm>
#include <utility>

#include "plugin_name.h"
#include "t10_keys.h"
#include "text.h"

namespace ssd_health {

namespace {

// Renders device records that were gathered beforehand as one indented block of text per device,
// and derives candidate plug-in file names from identity strings. Names are folded before being
// joined, while strings shown to the user pass through printable(), which supplies both the text
// and the width used for padding. Everything is appended to one string, and a device with an error
// or without a table ends its block early.
std::string fold(std::string_view s)
{
	std::string out(s);
	libssd::fold_plugin_name(out.begin(), out.end());
	return out;
}

// An absent value gives a bare dash and an empty one gives "", so the two stay distinguishable in
// the listing.
std::string quoted(const std::optional<std::string> &s)
{
	if (!s)
		return "-";
	std::string out = "\"";
	out += printable(*s).text;
	out += '"';
	return out;
}

} // namespace

std::vector<std::string> plugin_file_names(std::string_view vendor, std::string_view product)
{
	std::vector<std::string> names;
	const std::string generic = T10_PLUGIN_FILE;
	// Padding survives folding: vendor "ATA " with product "X 1" gives "ata-.so", "ata-_x-1.so",
	// then the generic name.
	if (vendor.find('/') == std::string_view::npos) {
		names.push_back(fold(vendor) + ".so");
		if (product.find('/') == std::string_view::npos)
			names.push_back(fold(vendor) + "_" + fold(product) + ".so");
	}
	// The generic plug-in's own vendor already named its file.
	if (names.empty() || names.front() != generic)
		names.push_back(generic);
	return names;
}

std::string render_listing(std::span<const listed_device> devices)
{
	std::string out;
	for (const auto &d : devices) {
		out += printable(d.device).text + "\n";
		if (d.error) {
			out += "  " + printable(*d.error).text + "\n";
			continue;
		}
		out += "  vendor " + quoted(d.vendor) + "  product " + quoted(d.product) +
		    "  revision " + quoted(d.revision) + "  serial " + quoted(d.serial) + "\n";
		// The widest path is found first so that the second pass can align the last column: widths
		// 10 and 14 get 6 and 2 spaces. The subtraction cannot wrap, as the maximum covers the
		// same paths.
		size_t width = 0;
		for (const auto &p : d.plugins)
			width = std::max(width, printable(p.path).width);
		for (const auto &p : d.plugins) {
			const auto shown = printable(p.path);
			out += "  " + shown.text + std::string(width - shown.width + 2, ' ') +
			    (p.present ? "present" : "missing") + "\n";
		}
		if (d.open_error)
			out += "  libssd: " + printable(*d.open_error).text + "\n";
		if (d.table_error)
			out += "  " + printable(*d.table_error).text + "\n";
		if (!d.table)
			continue;
		const drive_table_info &t = *d.table;
		out += "  drive table: " + printable(t.drive_class).text;
		if (t.drive_class == T10_DRIVE_CLASS_SCSI)
			out += " vendor " + quoted(t.vendor) + "  product " + quoted(t.model) +
			    "  revision " + quoted(t.firmware);
		else
			out += " model " + quoted(t.model) + "  firmware " + quoted(t.firmware);
		out += "  endurance source: " + printable(t.source).text + "\n";
		if (t.matches_total == 0)
			out += "    no entry matches\n";
		else if (t.matches_total > t.matches.size())
			out += "    " + std::to_string(t.matches_total) +
			    " entries match, too many to list; those that win:\n";
		else
			for (const auto &m : t.matches)
				out += "    matches " + printable(m).text + "\n";
		const std::pair<const char *, const std::string *> wins[] = {
			{ "wear", &t.wear_from },
			{ "device-statistics", &t.devstats_from },
			{ "use case", &t.use_case_from },
		};
		for (const auto &[field, from] : wins) {
			if (from->empty())
				continue;
			out += std::string("    wins for ") + field + ": " + printable(*from).text;
			// Compares addresses, not text, because one entry may win several fields and their
			// strings would then be equal.
			if (from == &t.use_case_from && !t.use_case.empty())
				out += ": " + printable(t.use_case).text +
				    (t.dwpd.empty() ? ""
						    : " (dwpd " + printable(t.dwpd).text + ")");
			out += "\n";
		}
		for (const auto &e : t.errors)
			out += "    error " + printable(e).text + "\n";
		// With 12 errors in total and 10 kept, this reports 2 more.
		if (t.errors_total > t.errors.size())
			out += "    and " + std::to_string(t.errors_total - t.errors.size()) +
			    " more errors\n";
	}
	return out;
}

} // namespace ssd_health
