// SPDX-License-Identifier: MIT
// Parsing of ssd-health's command line.
#include "options.h"

#include <memory_resource>
#include <unordered_set>

namespace ssd_health {

// Holds the usage text and turns the argument list into an options value, throwing usage_error
// when it cannot. A single left-to-right pass sorts arguments into devices, flags and options with
// a value, and take_value() advances the loop's index when the value is a separate argument.
// Checks on combinations wait until the pass is over, so the order of options on the command line
// does not affect them.
const std::string_view help_text =
    R"(Usage: ssd-health [--json | --prometheus] [--output FILE] [--wide] [--debug]
                  [--vendor V] [--product P] [DEVICE...]
       ssd-health --list [--debug] [--vendor V] [--product P] [DEVICE...]
       ssd-health --version | --help

Reports how much of each SSD's endurance is used (0% = new, 100% = worn
out) and the use case it is built for, as libssd's plug-ins answer them.

DEVICE is a SCSI generic device such as /dev/sg0, an NVMe controller such
as /dev/nvme0, a drive behind a MegaRAID controller, megaraid:H:N (drive N,
decimal or 0x hex, of SCSI host H), every drive of one, megaraid:H, or a
drive description file (an emulated drive; megaraid:FILE for a controller
description). Without DEVICE, every SCSI generic device, NVMe controller
and MegaRAID controller's drive of the machine is asked. A drive named
twice, in whatever way, is asked once.

  --json          print one JSON object holding the array of devices
  --prometheus    print node_exporter textfile-collector metrics
  --output FILE   write the report to FILE: a regular file (or the one a
                  link names) is replaced atomically (a temporary file in
                  its directory, synced, then renamed over it, keeping its
                  mode); a terminal, /dev/null, FIFO or socket is written in
                  place, any other device refused; - is standard output
  --wide          the table also shows revision, serial number and the
                  sources of the endurance and use-case answers
  --list          print each device's identity and the plug-in files it
                  maps to (and whether they exist), and the generic
                  plug-in's drive-table entries for it; ask no question
  --debug         turn libssd's traces on; they go to standard error
  --vendor V      use V as the vendor instead of the drive's INQUIRY answer
  --product P     use P as the product instead of the drive's INQUIRY answer
                  (plug-in file names depend on both, padding included;
                  with both given no INQUIRY is sent; needs DEVICE)
  --version       print the version
  -h, --help      print this help

Exit status: 0 when every device answered or is not served (not an SSD a
plug-in serves, a question no plug-in answers), 1 when a device could not
be opened (with --list too, or a drive table file has an error), a command
failed, a page was malformed or the report could not be written, 2 for a
usage error.
)";

namespace {

// The value of --name: "--name=value" or the next argument.
std::string take_value(std::string_view name, std::string_view arg,
    std::span<const std::string_view> args, size_t &i)
{
	std::string_view value;
	// The caller has matched is_option() first, so a longer argument must have '=' right after the
	// name. Only that '=' is skipped: "--output=a=b" yields "a=b". For "--output=" the substring
	// starts exactly at the end, which is valid and yields an empty value, refused below.
	if (arg.size() > name.size()) {
		value = arg.substr(name.size() + 1);
	} else {
		if (i + 1 >= args.size())
			throw usage_error("option " + std::string(name) + " needs a value");
		// Advancing the caller's index keeps the loop from parsing the value again as an argument.
		// The value is taken even when it starts with a dash, so "--output --json" names a file
		// "--json".
		value = args[++i];
	}
	if (value.empty())
		throw usage_error("option " + std::string(name) + " needs a non-empty value");
	return std::string(value);
}

// Requiring the end or '=' after the name keeps "--outputs" from passing as "--output"; the size
// test must come before the indexing.
bool is_option(std::string_view arg, std::string_view name)
{
	return arg == name ||
	    (arg.starts_with(name) && arg.size() > name.size() && arg[name.size()] == '=');
}

} // namespace

options parse_options(std::span<const std::string_view> args)
{
	options opt;
	bool json = false, prometheus = false, options_done = false;
	// Views into @args, which outlive the parse: each device is kept once,
	// in order of first appearance, in linear time. The set's nodes come
	// from one growing arena dropped with the parse, not one allocation each.
	std::pmr::monotonic_buffer_resource arena;
	// The keys view the arguments rather than the strings in opt.devices, which move when that
	// vector grows. The arena is declared first so that it outlives the set using it.
	std::pmr::unordered_set<std::string_view> seen(&arena);
	// A repeat is refused even with the same value, unlike the plain flags, which may be repeated.
	// The value is extracted before this runs, so a repeated option that lacks its value is
	// reported as needing one.
	const auto set_once = [](std::optional<std::string> &slot, std::string_view name,
				  std::string value) {
		if (slot)
			throw usage_error("option " + std::string(name) + " given twice");
		slot = std::move(value);
	};
	// Paths are compared as text only: "x.txt" and "./x.txt" both stay in the list here.
	const auto add_device = [&opt, &seen](std::string_view path) {
		if (seen.insert(path).second)
			opt.devices.emplace_back(path);
	};

	for (size_t i = 0; i < args.size(); i++) {
		const std::string_view arg = args[i];
		// A lone "-" counts as a device, as does an empty argument. After the first "--"
		// everything does, including "--json" or a second "--".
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
		} else if (arg == "--version") {
			opt.version = true;
		} else if (arg == "--list") {
			opt.list = true;
		} else if (arg == "--wide") {
			opt.wide = true;
		} else if (is_option(arg, "--output")) {
			set_once(opt.output, "--output", take_value("--output", arg, args, i));
		} else if (is_option(arg, "--vendor")) {
			set_once(opt.vendor, "--vendor", take_value("--vendor", arg, args, i));
		} else if (is_option(arg, "--product")) {
			set_once(opt.product, "--product", take_value("--product", arg, args, i));
		} else {
			throw usage_error("unknown option " + std::string(arg));
		}
	}
	// Returns before the combination checks, so "--help --json --prometheus" is accepted, with the
	// format left at its default. Unknown or repeated options have already thrown in the loop.
	if (opt.help || opt.version)
		return opt;
	if (json && prometheus)
		throw usage_error("--json and --prometheus cannot be combined");
	// Tests whether an output was given, not where it leads, so "--output -" is refused with
	// --list too.
	if (opt.list && (json || prometheus || opt.output))
		throw usage_error(
		    "--list prints a listing only: no --json, --prometheus or --output");
	if (opt.wide && (json || prometheus))
		throw usage_error("--wide applies to the table only");
	// One vendor or product for every drive of the machine is almost surely
	// a mistake: the override needs the devices it is meant for.
	if ((opt.vendor || opt.product) && opt.devices.empty())
		throw usage_error("--vendor and --product need a DEVICE list");
	// At most one of the two flags is set by now, so the order of these tests does not matter.
	opt.format = json ? output_format::json
	    : prometheus  ? output_format::prometheus
			  : output_format::table;
	return opt;
}

} // namespace ssd_health
