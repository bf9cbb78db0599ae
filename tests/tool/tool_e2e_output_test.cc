// SPDX-License-Identifier: MIT
// ssd-health end to end, --output: the file written whatever the devices
// answered, and left whole when writing fails.
#include "tool_e2e.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

TEST_F(ToolEndToEnd, OutputFileIsWrittenWhateverTheDevicesAnswered)
{
	const fs::path file = plugins_ / "ssd.prom";
	run_result r = run(
	    "--prometheus --output '" + file.string() + "' hdd.txt ssd-malformed.txt");
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.out, "");
	std::ifstream in(file);
	const std::string text((std::istreambuf_iterator<char>(in)),
	    std::istreambuf_iterator<char>());
	EXPECT_NE(text.find("ssd_health_devices 2\n"), std::string::npos) << text;
	EXPECT_NE(text.find(
		      "ssd_query_answered{device=\"ssd-malformed.txt\",question=\"endurance\","
		      "status=\"malformed\"} 0\n"),
	    std::string::npos)
	    << text;
}

TEST_F(ToolEndToEnd, OutputFileStaysWholeWhenWritingFails)
{
	const fs::path file = plugins_ / "ssd.prom";
	std::ofstream(file) << "previous\n";
	// No file may grow: the temporary file cannot be written, like on a full disk.
	run_result r = run("--prometheus --output '" + file.string() +
	    "' ssd-used-3.txt 2>&1; true; trap '' XFSZ; ulimit -f 0; '" SSD_HEALTH
	    "' --prometheus --output '" +
	    file.string() + "' ssd-used-3.txt 2>&1");
	EXPECT_EQ(r.status, 1);
	EXPECT_NE(r.out.find("is left as it was"), std::string::npos) << r.out;
	std::ifstream in(file);
	const std::string text((std::istreambuf_iterator<char>(in)),
	    std::istreambuf_iterator<char>());
	EXPECT_NE(text.find("ssd_endurance_used_percent{device=\"ssd-used-3.txt\"} 3\n"),
	    std::string::npos)
	    << "the first run's file, whole: " << text;
	size_t entries = 0;
	for ([[maybe_unused]] const auto &e : fs::directory_iterator(plugins_))
		entries++;
	EXPECT_EQ(entries, 3u) << "two plug-in links, the file and no temporary file";
}

} // namespace
