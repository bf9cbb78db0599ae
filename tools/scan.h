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
// its namespaces), each group in natural order. Missing classes give
// nothing.
std::vector<std::string> scan_devices(const std::filesystem::path &sysfs);

} // namespace ssd_health

#endif
