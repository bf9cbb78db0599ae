// SPDX-License-Identifier: MIT
// ssd-health end to end, drives behind an emulated MegaRAID controller.
#include "tool_e2e.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

namespace {

// Drives behind an emulated MegaRAID controller, each a description of its
// own: the controller's name stands for its drives, which answer exactly
// as the same descriptions opened directly.
TEST_F(ToolEndToEnd, DrivesBehindAMegaraidControllerAnswerAsWhenAttachedDirectly)
{
	const run_result behind = run("--json megaraid:megaraid/controller.txt");
	const run_result direct = run("--json ssd-used-3.txt sata-ssd-used-7.txt hdd.txt");
	EXPECT_EQ(behind.status, 0);
	EXPECT_EQ(behind.status, direct.status);
	nlohmann::json b = nlohmann::json::parse(behind.out)["devices"];
	nlohmann::json d = nlohmann::json::parse(direct.out)["devices"];
	ASSERT_EQ(b.size(), 3u);
	ASSERT_EQ(d.size(), 3u);
	const char *ids[] = { "8", "9", "12" };
	for (size_t i = 0; i < 3; i++) {
		SCOPED_TRACE(ids[i]);
		EXPECT_EQ(b[i]["device"],
		    std::string("megaraid:megaraid/controller.txt:") + ids[i]);
		d[i]["device"] = b[i]["device"];
		EXPECT_EQ(b[i], d[i]);
	}

	const run_result one = run("megaraid:megaraid/controller.txt:9");
	EXPECT_EQ(one.status, 0);
	EXPECT_NE(one.out.find("\nmegaraid:megaraid/controller.txt:9  ATA     SATA SSD 480G  7%"),
	    std::string::npos)
	    << one.out;

	const run_result missing = run(
	    "megaraid:no-controller.txt megaraid:megaraid/controller.txt:5");
	EXPECT_EQ(missing.status, 1);
	EXPECT_NE(missing.out.find(
		      "cannot open the controller: cannot open no-controller.txt: No such "
		      "file or directory"),
	    std::string::npos)
	    << missing.out;
	EXPECT_NE(missing.out.find(
		      "INQUIRY failed: the emulated MegaRAID controller has no physical "
		      "drive 5"),
	    std::string::npos)
	    << missing.out;
}

// A drive named in several ways is asked once, under its first name; drive
// ids are decimal or 0x hex as in controller files, anything else is a
// target error; a controller without drives shows the header alone.
TEST_F(ToolEndToEnd, MegaraidTargetsParseLikeControllerFilesAndEachDriveIsAskedOnce)
{
	const std::string here = SSD_EXAMPLE_DRIVES;
	const run_result once = run(
	    "megaraid:megaraid/controller.txt:0x9 "
	    "megaraid:megaraid/controller.txt:09 megaraid:./megaraid/controller.txt:9 "
	    "megaraid:" +
	    here + "/megaraid/controller.txt:9 ssd-used-3.txt ./ssd-used-3.txt " + here +
	    "/ssd-used-3.txt megaraid:megaraid/controller.txt");
	EXPECT_EQ(once.status, 0);
	EXPECT_EQ(once.out,
	    R"(DEVICE                                VENDOR  PRODUCT        ENDURANCE USED                       USE CASE
megaraid:megaraid/controller.txt:0x9  ATA     SATA SSD 480G  7%                                   not reported
ssd-used-3.txt                        NONAME  STD SSD 960G   3%                                   not reported
megaraid:megaraid/controller.txt:8    NONAME  STD SSD 960G   3%                                   not reported
megaraid:megaraid/controller.txt:12   NONAME  STD HDD 4TB    device is not supported (code 1001)  -
)");

	const run_result bad = run(
	    "--json megaraid:megaraid/controller.txt:abc "
	    "megaraid:megaraid/controller.txt:-1 megaraid:megaraid/controller.txt:0x100");
	EXPECT_EQ(bad.status, 1);
	const nlohmann::json devices = nlohmann::json::parse(bad.out)["devices"];
	ASSERT_EQ(devices.size(), 3u);
	const char *ids[] = { "abc", "-1", "0x100" };
	for (size_t i = 0; i < 3; i++) {
		SCOPED_TRACE(ids[i]);
		const std::string target = std::string("megaraid:megaraid/controller.txt:") +
		    ids[i];
		EXPECT_EQ(devices[i]["endurance_error"]["message"],
		    "cannot open device: " + target +
			": physical drive ids go from 0 to 255, decimal or 0x hex, not \"" +
			ids[i] + "\"");
	}

	const fs::path empty = plugins_ / "empty.txt";
	std::ofstream(empty) << "megaraid-controller\n";
	const fs::path err = plugins_ / "err";
	const run_result none = run("megaraid:" + empty.string() + " 2>" + err.string());
	EXPECT_EQ(none.status, 0);
	EXPECT_EQ(none.out, "DEVICE  VENDOR  PRODUCT  ENDURANCE USED  USE CASE\n");
	std::ifstream in(err);
	EXPECT_EQ(
	    std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
	    "ssd-health: megaraid:" + empty.string() + ": the controller has no physical drives\n");
}

// Every example drive behind one emulated controller answers exactly as
// the same description opened directly: SAS and SATA drives, the SMART
// attribute path, malformed and failing drives alike. Left out is the
// example vendor plug-in's drive: that plug-in fetches its page through
// the layer's exact fetch, which a transport without a residual fails.
TEST_F(ToolEndToEnd, EveryExampleDriveAnswersTheSameBehindAMegaraidController)
{
	std::vector<std::string> files;
	for (const auto &e : fs::directory_iterator(SSD_EXAMPLE_DRIVES))
		if (e.path().extension() == ".txt" && e.path().filename() != "example-vendor.txt")
			files.push_back(e.path().filename().string());
	std::sort(files.begin(), files.end());
	ASSERT_GE(files.size(), 20u);
	const fs::path controller = plugins_.parent_path() /
	    ("megaraid-all-" + std::to_string(getpid()) + ".txt");
	std::string direct_args = "--json";
	{
		std::ofstream out(controller);
		out << "megaraid-controller\n";
		for (size_t i = 0; i < files.size(); i++) {
			out << "drive " << i << " " SSD_EXAMPLE_DRIVES "/" << files[i] << "\n";
			direct_args += " " + files[i];
		}
	}
	const run_result behind = run("--json megaraid:" + controller.string());
	const run_result direct = run(direct_args);
	fs::remove(controller);
	EXPECT_EQ(behind.status, direct.status);
	nlohmann::json b = nlohmann::json::parse(behind.out)["devices"];
	nlohmann::json d = nlohmann::json::parse(direct.out)["devices"];
	ASSERT_EQ(b.size(), files.size());
	ASSERT_EQ(d.size(), files.size());
	for (size_t i = 0; i < files.size(); i++) {
		SCOPED_TRACE(files[i]);
		EXPECT_EQ(b[i]["device"],
		    "megaraid:" + controller.string() + ":" + std::to_string(i));
		d[i]["device"] = b[i]["device"];
		EXPECT_EQ(b[i], d[i]);
	}
}

} // namespace
