// SPDX-License-Identifier: MIT
// Parsing of ssd-health's command line.
#include "options.h"

#include <algorithm>

namespace ssd_health {

const std::string_view help_text =
R"(Usage: ssd-health [--json | --prometheus] [--debug] [--vendor V] [--product P] [DEVICE...]

Reports how much of each SSD's endurance is used (0% = new, 100% = worn
out) and the use case it is built for, as libssd's plug-ins answer them.

DEVICE is a SCSI generic device such as /dev/sg0, or a drive description
file (an emulated drive). Without DEVICE, every SCSI generic device of the
machine is asked.

  --json          print one JSON array, one object per device
  --prometheus    print node_exporter textfile-collector metrics
  --debug         turn libssd's traces on; they go to standard output,
                  ahead of the report (so --json and --prometheus output
                  is then no longer a clean document)
  --vendor V      use V as the vendor instead of the drive's INQUIRY answer
  --product P     use P as the product instead of the drive's INQUIRY answer
                  (plug-in file names depend on both, padding included;
                  with both given no INQUIRY is sent; needs DEVICE)
  -h, --help      print this help

Exit status: 0 when every device answered its endurance, 1 when any did
not, 2 for a usage error.
)";

namespace {

// The value of --name: "--name=value" or the next argument.
std::string take_value(std::string_view name, std::string_view arg,
    std::span<const std::string_view> args, size_t &i)
{
	std::string_view value;
	if (arg.size() > name.size()) {
		value = arg.substr(name.size() + 1);
	} else {
		if (i + 1 >= args.size())
			throw usage_error("option " + std::string(name) + " needs a value");
		value = args[++i];
	}
	if (value.empty())
		throw usage_error("option " + std::string(name) + " needs a non-empty value");
	return std::string(value);
}

bool is_option(std::string_view arg, std::string_view name)
{
	return arg == name || (arg.starts_with(name) && arg.size() > name.size() &&
			       arg[name.size()] == '=');
}

} // namespace

options parse_options(std::span<const std::string_view> args)
{
	options opt;
	bool json = false, prometheus = false, options_done = false;
	const auto set_once = [](std::optional<std::string> &slot, std::string_view name,
				  std::string value) {
		if (slot)
			throw usage_error("option " + std::string(name) + " given twice");
		slot = std::move(value);
	};
	const auto add_device = [&opt](std::string_view path) {
		if (std::find(opt.devices.begin(), opt.devices.end(), path) == opt.devices.end())
			opt.devices.emplace_back(path);
	};

	for (size_t i = 0; i < args.size(); i++) {
		const std::string_view arg = args[i];
		if (options_done || arg == "-" || !arg.starts_with("-")) {
			add_device(arg);
		} else if (arg == "--") {
			options_done = true;
		} else if (arg == "--json") {
			json = true;
		} else if (arg == "--prometheus") {
			prometheus = true;
		} else if (arg == "--debug") {
			opt.debug = true;
		} else if (arg == "--help" || arg == "-h") {
			opt.help = true;
		} else if (is_option(arg, "--vendor")) {
			set_once(opt.vendor, "--vendor", take_value("--vendor", arg, args, i));
		} else if (is_option(arg, "--product")) {
			set_once(opt.product, "--product", take_value("--product", arg, args, i));
		} else {
			throw usage_error("unknown option " + std::string(arg));
		}
	}
	if (opt.help)
		return opt;
	if (json && prometheus)
		throw usage_error("--json and --prometheus cannot be combined");
	// One vendor or product for every drive of the machine is almost surely
	// a mistake: the override needs the devices it is meant for.
	if ((opt.vendor || opt.product) && opt.devices.empty())
		throw usage_error("--vendor and --product need a DEVICE list");
	opt.format = json ? output_format::json :
		     prometheus ? output_format::prometheus : output_format::table;
	return opt;
}

} // namespace ssd_health
