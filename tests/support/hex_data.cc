// SPDX-License-Identifier: MIT
// Bytes written as hex text, in a test's table or in a captured data file.
#include "hex_data.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace ssd_test {

bytes hex(const std::string &text)
{
	bytes out;
	std::istringstream in(text);
	std::string tok;
	while (in >> tok)
		out.push_back(static_cast<uint8_t>(std::stoul(tok, nullptr, 16)));
	return out;
}

bytes data_file(const char *name)
{
	std::ifstream in(std::string(SSD_TEST_DATA) + "/" + name);
	EXPECT_TRUE(in.good()) << name;
	std::string line, text;
	while (std::getline(in, line)) {
		line = line.substr(0, line.find('#'));
		size_t colon = line.find(':');
		text += (colon == std::string::npos ? line : line.substr(colon + 1)) + " ";
	}
	return hex(text);
}

} // namespace ssd_test
