// SPDX-License-Identifier: MIT
// ssd-health end to end, --list: identity, plug-in files and the drive
// table, without asking a question.
#include "tool_e2e.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// --list of an ATA drive shows what the generic plug-in's drive table says
// (opening the drive, asking no question), also of one the plug-in declines;
// of other drives, nothing more. The test table's malformed line fails it.
TEST_F(ToolEndToEnd, ListShowsTheDriveTableOfAtaDrives)
{
	const fs::path trace = plugins_ / "trace";
	run_result r = run("--list --debug sata-samsung-attribute-only.txt sata-hdd.txt 2>'" +
	    trace.string() + "'");
	EXPECT_EQ(r.status, 1);
	const std::string error = std::string("    error ") + SSD_TEST_TABLE_DIR +
	    "/20-later.conf:3: \"wear 177\": how to read it, \"100-value\" or \"raw\"\n";
	EXPECT_EQ(r.out,
	    "sata-samsung-attribute-only.txt\n"
	    "  vendor \"ATA     \"  product \"Samsung SSD 850 \"  revision \"2B6Q\"  serial -\n"
	    "  " SSD_PLUGIN_DIR "/ata-----.so                   missing\n"
	    "  " SSD_PLUGIN_DIR "/ata-----_samsung-ssd-850-.so  missing\n"
	    "  " SSD_PLUGIN_DIR "/t10.so                        present\n"
	    "  drive table: ATA model \"Samsung SSD 850 PRO 256GB\"  firmware \"2B6Q\"  "
	    "endurance source: attribute 177\n"
	    "    matches " SSD_SHIPPED_TABLE ":34\n"
	    "    wins for wear: " SSD_SHIPPED_TABLE ":34\n" +
		error +
		"sata-hdd.txt\n"
		"  vendor \"ATA     \"  product \"SATA HDD 4TB    \"  revision \"HD01\"  serial -\n"
		"  " SSD_PLUGIN_DIR "/ata-----.so                   missing\n"
		"  " SSD_PLUGIN_DIR "/ata-----_sata-hdd-4tb----.so  missing\n"
		"  " SSD_PLUGIN_DIR "/t10.so                        present\n"
		"  libssd: device is not supported (code 1001)\n"
		"  drive table: ATA model \"SATA HDD 4TB\"  firmware \"HD01\"  "
		"endurance source: none, the drive is not served\n"
		"    no entry matches\n" +
		error);
	std::ifstream in(trace);
	const std::string err((std::istreambuf_iterator<char>(in)),
	    std::istreambuf_iterator<char>());
	EXPECT_EQ(err.find("85 08 0E 00 D0"), std::string::npos) << "no SMART READ DATA: " << err;
	EXPECT_EQ(err.find("endurance-func"), std::string::npos) << "no question: " << err;
	EXPECT_NE(err.find("t10_load_table: " SSD_SHIPPED_TABLE ":34 matches"), std::string::npos)
	    << err;
}

TEST_F(ToolEndToEnd, ListShowsIdentityAndPluginFilesWithoutAskingAQuestion)
{
	const fs::path trace = plugins_ / "trace";
	run_result r = run("--list --debug example-vendor.txt 2>'" + trace.string() + "'");
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out,
	    "example-vendor.txt\n"
	    "  vendor \"EXAMPLE \"  product \"DEMO SSD 1000   \"  revision \"E001\"  serial -\n"
	    "  " SSD_PLUGIN_DIR "/example-.so                   missing\n"
	    "  " SSD_PLUGIN_DIR "/example-_demo-ssd-1000---.so  present\n"
	    "  " SSD_PLUGIN_DIR "/t10.so                        present\n");
	std::ifstream in(trace);
	const std::string err((std::istreambuf_iterator<char>(in)),
	    std::istreambuf_iterator<char>());
	// the open tells whether libssd serves the drive; the two-name plug-in
	// takes the generic plug-in's slot, so its drive table is not asked
	EXPECT_NE(err.find("ssd_open: vendor=EXAMPLE "), std::string::npos) << err;
	EXPECT_EQ(err.find("t10_"), std::string::npos) << "no drive table: " << err;
}

} // namespace
