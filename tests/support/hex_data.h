// SPDX-License-Identifier: MIT
// Bytes written as hex text, in a test's table or in a captured data file of
// tests/support/data.
#ifndef SSD_TEST_HEX_DATA_H
#define SSD_TEST_HEX_DATA_H

#include <cstdint>
#include <string>
#include <vector>

namespace ssd_test {

using bytes = std::vector<uint8_t>;

// "70 00 0b ..." into bytes.
bytes hex(const std::string &text);

// A file of tests/support/data: "#" comments, an offset column ending in
// ':', hex bytes. A file that cannot be read fails the test.
bytes data_file(const char *name);

} // namespace ssd_test

#endif
