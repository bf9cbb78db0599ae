// SPDX-License-Identifier: MIT
// ssd-health end to end, which drives a run asks: one reached through
// several names is asked once.
#include "tool_e2e.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

namespace {

// A drive is one file however it is reached: a hard link and a symbolic
// link to it are asked once, under the first name; a copy is another drive.
TEST_F(ToolEndToEnd, LinksToOneDescriptionAreOneDriveAndACopyIsAnother)
{
	const fs::path drive = plugins_ / "drive.txt";
	fs::copy_file(fs::path(SSD_EXAMPLE_DRIVES) / "ssd-used-3.txt", drive);
	fs::create_hard_link(drive, plugins_ / "hard.txt");
	fs::create_symlink(drive, plugins_ / "soft.txt");
	fs::copy_file(drive, plugins_ / "copy.txt");
	const std::string dir = plugins_.string() + "/";
	const run_result r = run("--json " + dir + "hard.txt " + dir + "drive.txt " + dir +
	    "soft.txt " + dir + "copy.txt");
	EXPECT_EQ(r.status, 0);
	const nlohmann::json devices = nlohmann::json::parse(r.out)["devices"];
	ASSERT_EQ(devices.size(), 2u) << r.out;
	EXPECT_EQ(devices[0]["device"], dir + "hard.txt");
	EXPECT_EQ(devices[1]["device"], dir + "copy.txt");
}

} // namespace
