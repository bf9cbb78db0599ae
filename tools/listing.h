// SPDX-License-Identifier: MIT
// ssd-health --list: each device's identity and the plug-in files libssd
// would look for, without asking a question.
#ifndef SSD_HEALTH_LISTING_H
#define SSD_HEALTH_LISTING_H

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ssd_health {

// The plug-in file names ssd_open() tries for @vendor and @product, in its
// order: "<vendor>.so", "<vendor>_<product>.so", then the generic "t10.so",
// each once. Names are folded as libssd folds them (ASCII letters to lower
// case, space to "-", nothing trimmed). A name holding "/" is never looked
// up: a vendor with one leaves only "t10.so", a product with one drops the
// two-name file.
std::vector<std::string> plugin_file_names(std::string_view vendor, std::string_view product);

struct plugin_file {
	std::string path; // directory and file name
	bool present;	  // whether the file exists
};

// What the generic plug-in's drive table says about a drive.
struct drive_table_info {
	std::string model, firmware;	  // as matched: IDENTIFY DEVICE's model and firmware,
					  // INQUIRY's product and revision, or the NVMe
					  // model number and firmware revision
	std::string source;		  // the sources the endurance query reads
	std::vector<std::string> matches; // "FILE:LINE" of the matching entries
	size_t matches_total = 0;	  // also those past the list
	std::vector<std::string> errors;  // "FILE:LINE: message" of malformed lines,
					  // "FILE: message" of unreadable files
	size_t errors_total = 0;
	// "FILE:LINE" of the entry each field comes from, empty when none gives it
	std::string wear_from = {}, devstats_from = {}, use_case_from = {};
	std::string drive_class = "ATA"; // "ATA", "SCSI" or "NVMe": which entries apply
	std::string vendor = {};	 // a SCSI drive's INQUIRY vendor, as matched
	std::string use_case = {};	 // the use case the table gives, or empty
	std::string dwpd = {};		 // the rating it comes from ("1.3"), or empty
};

// One device of the listing.
struct listed_device {
	std::string device;
	std::optional<std::string> error; // why the device could not be identified
	std::string vendor, product;	  // as used, padding kept
	std::optional<std::string> revision, serial;
	std::vector<plugin_file> plugins;
	std::optional<drive_table_info> table = {};  // for a drive whose identity the generic
						     // plug-in read, also one it declines
	std::optional<std::string> open_error = {};  // why libssd did not open the drive
	std::optional<std::string> table_error = {}; // why the drive table could not be asked
};

// The listing: per device a line with the path, a line with the identity
// (quoted, padding kept, unprintable bytes as "?"; "-" when absent) or the
// error, one line per plug-in file with "present" or "missing", why libssd
// did not open the drive, and what the generic plug-in's drive table says:
// the drive's class and identity as matched, the planned endurance source,
// the matching entries (only how many when more than the plug-in lists),
// the entry each field comes from (with the use case and its rating), and
// every error of the table's files.
std::string render_listing(std::span<const listed_device> devices);

} // namespace ssd_health

#endif
