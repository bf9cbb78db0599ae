// SPDX-License-Identifier: MIT
// Captures what a call writes to standard output, so tests compare exact text.
#ifndef SSD_TEST_CAPTURE_H
#define SSD_TEST_CAPTURE_H

#include <functional>
#include <string>

namespace ssd_test {

// Flushes stdout, points descriptor 1 at a temporary file for the call,
// flushes again and restores it; returns everything written.
std::string capture_stdout(const std::function<void()> &call);

} // namespace ssd_test

#endif
