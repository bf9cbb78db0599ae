// SPDX-License-Identifier: MIT
// ssd-health's command line: the parsed options and the help text.
#ifndef SSD_HEALTH_OPTIONS_H
#define SSD_HEALTH_OPTIONS_H

#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ssd_health {

enum class output_format { table, json, prometheus };

struct options {
	output_format format = output_format::table;
	bool debug = false;   // --debug: libssd's traces, on standard error
	bool help = false;    // --help: print help_text and stop
	bool version = false; // --version: print the version and stop
	bool list = false;    // --list: print identities and plug-in file names, ask nothing
	bool wide = false;    // --wide: the table also shows revision and serial number
	// --output: the file the report replaces atomically, or the terminal,
	// FIFO or socket it is written to
	std::optional<std::string> output;
	std::optional<std::string> vendor;  // --vendor: replaces the INQUIRY vendor
	std::optional<std::string> product; // --product: replaces the INQUIRY product
	// The devices in order, each path once; empty: the scan's (SCSI generic,
	// NVMe, MegaRAID).
	std::vector<std::string> devices;
};

// A command line that cannot be followed; what() says why.
class usage_error : public std::runtime_error {
	using std::runtime_error::runtime_error;
};

// Parses the arguments after the program name. "--opt=value" and
// "--opt value" both work; "--" ends the options. --vendor and --product
// each need a non-empty value, may be given once, and need a device list;
// --output likewise, without the list. --list asks nothing, so it takes no
// format or --output; --wide is for the table. With --help or --version
// nothing else is checked once every argument is known.
// Throws usage_error.
options parse_options(std::span<const std::string_view> args);

// The --help text, ending in a newline.
extern const std::string_view help_text;

} // namespace ssd_health

#endif
