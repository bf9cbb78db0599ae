// SPDX-License-Identifier: MIT
// ssd-health's identity step: a device opened through libscsi and asked
// what it is (standard INQUIRY for vendor, product and revision, the Unit
// Serial Number page for the serial), for the report and --list alike; and
// a MegaRAID controller asked for the physical drives it stands for.
#ifndef SSD_HEALTH_IDENTIFY_H
#define SSD_HEALTH_IDENTIFY_H

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "libscsi.h"
#include "report.h"

namespace ssd_health {

// What a device is, as it reports it or as the options say.
struct identity {
	std::string vendor, product;		     // padding kept
	std::optional<std::string> revision, serial; // none when the drive gives none
};

// libscsi, initialised at the first get() only, so that a run that needs
// no INQUIRY never starts it; finalised with the object.
class scsi_library {
public:
	scsi_library() = default;
	~scsi_library();
	scsi_library(const scsi_library &) = delete;
	scsi_library &operator=(const scsi_library &) = delete;

	// The handle, or null with why() explaining it.
	libscsi_hdl_t *get();
	failure why() const;

private:
	bool tried_ = false;
	libscsi_hdl_t *hdl_ = nullptr;
	std::string why_;
	status why_status_ = status::open_failed;
};

// Whether @device names a MegaRAID controller itself ("megaraid:H", or
// "megaraid:FILE" of an emulated one) rather than a drive behind it
// ("megaraid:H:N", N decimal or 0x hex), as libscsi tells them apart: N
// follows the last colon unless that holds a '/' or a '.'.
bool is_controller(std::string_view device);

// Each controller in @devices replaced by its physical drives, "DEVICE:N"
// in the order its REPORT LUNS lists them, and each drive once, under the
// first of its names: a file is known by its resolved path ("x.txt",
// "./x.txt" and an absolute path are one), a drive id and host number by
// their value (":01", ":1" and ":0x1" are one). A controller whose drives
// cannot be listed stays, and identify() then reports why; one that lists
// none is added to @empty. libscsi is started only for a controller.
std::vector<std::string> expand_controllers(scsi_library &scsi,
    const std::vector<std::string> &devices, std::vector<std::string> &empty);

// Opens @device and identifies it. @vendor and @product, when given,
// replace what the device reports; with both given the device is still
// opened (a bad path shows its own reason) but not asked. INQUIRY commands
// are traced like the library's own, so that --debug shows every command.
// Return: the identity, or why the device could not be opened or
// identified (a controller is not a drive: asking it fails).
std::variant<failure, identity> identify(scsi_library &scsi,
    const std::optional<std::string> &vendor, const std::optional<std::string> &product,
    const std::string &device);

} // namespace ssd_health

#endif
