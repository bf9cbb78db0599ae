// SPDX-License-Identifier: MIT
// ssd-health's writing of its report: to a descriptor, or replacing a file
// atomically.
#ifndef SSD_HEALTH_OUTPUT_FILE_H
#define SSD_HEALTH_OUTPUT_FILE_H

#include <string>
#include <string_view>

namespace ssd_health {

// Writes all of @data to @fd, retrying short writes and interruptions.
// Return: true, or false with the reason in @error.
bool write_all(int fd, std::string_view data, std::string &error);

// Replaces @path with @data so that a reader sees the old file or the new
// one, never a part: writes a temporary file in the same directory, syncs
// it, gives it the mode a new file gets (0666 less the umask) and renames
// it over @path. Return: true, or false with the reason in @error, the
// temporary file removed and @path untouched.
bool replace_file(const std::string &path, std::string_view data, std::string &error);

} // namespace ssd_health

#endif
