// SPDX-License-Identifier: MIT
// The device scan over sysfs.
#include "scan.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <optional>
#include <set>
#include <system_error>

namespace ssd_health {

namespace {

bool is_digit(char c)
{
	return c >= '0' && c <= '9';
}

// Entries of @dir named @prefix followed by digits only, in natural order.
std::vector<std::string> numbered_entries(const std::filesystem::path &dir, std::string_view prefix)
{
	std::vector<std::string> names;
	std::error_code ec;
	for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end;
	     it.increment(ec)) {
		std::string name = it->path().filename().string();
		const std::string_view rest = std::string_view(name).substr(
		    std::min(name.size(), prefix.size()));
		// nvme-subsystem links and the like are no controllers.
		if (name.starts_with(prefix) && !rest.empty() &&
		    std::all_of(rest.begin(), rest.end(), is_digit))
			names.push_back(std::move(name));
	}
	std::sort(names.begin(), names.end(), natural_less);
	return names;
}

// Decimal digits only, as a number that fits.
std::optional<unsigned> number(std::string_view digits)
{
	unsigned v = 0;
	const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
	if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() ||
	    !std::all_of(digits.begin(), digits.end(), is_digit))
		return std::nullopt;
	return v;
}

// The SCSI host numbers whose driver is MegaRAID's.
std::set<unsigned> megaraid_hosts(const std::filesystem::path &sysfs)
{
	std::set<unsigned> hosts;
	for (const auto &name : numbered_entries(sysfs / "class" / "scsi_host", "host")) {
		std::ifstream in(sysfs / "class" / "scsi_host" / name / "proc_name");
		std::string driver;
		if (std::getline(in, driver) && driver == "megaraid_sas")
			if (const auto h = number(std::string_view(name).substr(4)))
				hosts.insert(*h);
	}
	return hosts;
}

// The SCSI host of a SCSI generic device: its "device" link ends in the
// SCSI address "H:C:T:L".
std::optional<unsigned> host_of(const std::filesystem::path &sg)
{
	std::error_code ec;
	const std::string address =
	    std::filesystem::read_symlink(sg / "device", ec).filename().string();
	const size_t colon = address.find(':');
	if (ec || colon == std::string::npos)
		return std::nullopt;
	return number(std::string_view(address).substr(0, colon));
}

} // namespace

bool natural_less(std::string_view a, std::string_view b)
{
	size_t i = 0, j = 0;
	while (i < a.size() && j < b.size()) {
		if (is_digit(a[i]) && is_digit(b[j])) {
			size_t ie = i, je = j;
			while (ie < a.size() && is_digit(a[ie]))
				ie++;
			while (je < b.size() && is_digit(b[je]))
				je++;
			// Leading zeros do not change a value.
			size_t is = i, js = j;
			while (is + 1 < ie && a[is] == '0')
				is++;
			while (js + 1 < je && b[js] == '0')
				js++;
			const std::string_view na = a.substr(is, ie - is),
					       nb = b.substr(js, je - js);
			if (na.size() != nb.size())
				return na.size() < nb.size();
			if (na != nb)
				return na < nb;
			// Equal values: the shorter spelling first, so the order is total.
			if (ie - i != je - j)
				return ie - i < je - j;
			i = ie, j = je;
		} else {
			if (a[i] != b[j])
				return static_cast<unsigned char>(a[i]) <
				    static_cast<unsigned char>(b[j]);
			i++, j++;
		}
	}
	return a.size() - i < b.size() - j;
}

std::vector<std::string> scan_devices(const std::filesystem::path &sysfs)
{
	std::vector<std::string> devices;
	const std::set<unsigned> controllers = megaraid_hosts(sysfs);
	for (auto &n : numbered_entries(sysfs / "class" / "scsi_generic", "sg")) {
		// A MegaRAID controller's own devices are its logical drives (and
		// drives it passes through, which its entry below asks).
		const auto host = controllers.empty()
		    ? std::nullopt
		    : host_of(sysfs / "class" / "scsi_generic" / n);
		if (!host || !controllers.contains(*host))
			devices.push_back("/dev/" + n);
	}
	for (auto &n : numbered_entries(sysfs / "class" / "nvme", "nvme"))
		devices.push_back("/dev/" + n);
	for (unsigned h : controllers)
		devices.push_back("megaraid:" + std::to_string(h));
	return devices;
}

} // namespace ssd_health
