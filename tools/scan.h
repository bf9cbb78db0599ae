// SPDX-License-Identifier: MIT
// ssd-health's device scan: the machine's SCSI generic devices and NVMe
// controllers, from sysfs.
#ifndef SSD_HEALTH_SCAN_H
#define SSD_HEALTH_SCAN_H

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ssd_health {

// Natural order: runs of digits compare by their value, so "sg2" comes
// before "sg10"; other bytes compare as bytes.
bool natural_less(std::string_view a, std::string_view b);

// /dev/sgN for each sgN in @sysfs/class/scsi_generic, then /dev/nvmeN for
// each controller nvmeN in @sysfs/class/nvme (one per controller, whatever
// its namespaces), then megaraid:H for each SCSI host hostH in
// @sysfs/class/scsi_host whose proc_name is megaraid_sas (a MegaRAID
// controller, whose physical drives the caller lists through libscsi);
// each group in natural order. The SCSI generic devices of such a host are
// left out: they are its logical drives, which report no wear, or drives
// it passes through, which its own entry covers. Missing classes give
// nothing.
std::vector<std::string> scan_devices(const std::filesystem::path &sysfs);

} // namespace ssd_health

#endif
