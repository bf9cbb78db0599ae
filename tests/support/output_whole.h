// SPDX-License-Identifier: MIT
// ssd-health's report output given the whole report at once, for the tests:
// the tool itself opens a report_output and streams into it (output_file.h).
#ifndef SSD_TEST_OUTPUT_WHOLE_H
#define SSD_TEST_OUTPUT_WHOLE_H

#include <string>
#include <string_view>

#include "output_file.h"

namespace ssd_health {

// Replaces @path (a regular file or a missing name) with @data so that a
// reader sees the old file or the new one, never a part (see report_output).
// Return: true, or false with the reason in @error, the temporary file
// removed and @path untouched.
bool replace_file(const std::string &path, std::string_view data, std::string &error);

// Writes @data to @path as report_output::open() says.
// Return: true, or false with the reason in @error.
bool write_output(const std::string &path, std::string_view data, int stdout_fd,
    std::string &error);

} // namespace ssd_health

#endif
