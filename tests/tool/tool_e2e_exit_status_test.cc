// SPDX-License-Identifier: MIT
// ssd-health end to end, its exit status: the mix of drives, a device that
// cannot be opened, no plug-in installed.
#include "tool_e2e.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

namespace {

// Each test runs ssd-health and checks its exit status: 1 when a drive cannot be opened or its
// answer fails, 0 when drives are merely not supported. A table of cases covers the mixed runs,
// and two further tests read the JSON to confirm the reason behind the status. They share the
// fixture's plug-in directory, which the last test changes before its first run.
TEST_F(ToolEndToEnd, ExitStatusFollowsTheMixOfDrives)
{
	// Failing drives stand beside one that answers in several rows, so a success must not hide a
	// failure.
	const struct {
		const char *name, *args;
		int status;
	} cases[] = {
		{ "SSDs only", "ssd-used-3.txt ssd-used-100.txt", 0 },
		{ "an SSD and a hard disk", "ssd-used-3.txt hdd.txt", 0 },
		{ "a hard disk alone", "hdd.txt", 0 },
		{ "SATA SSDs beside SATA drives not served",
		    "sata-ssd-used-7.txt sata-hdd.txt sata-aborts-logs.txt", 0 },
		{ "NVMe SSDs", "nvme-ssd-used-12.txt nvme-ssd-used-100.txt", 0 },
		{ "an NVMe SMART log read that fails",
		    "nvme-ssd-used-12.txt nvme-smart-log-fails.txt", 1 },
		{ "a malformed page", "ssd-used-3.txt ssd-malformed.txt", 1 },
		{ "a missing device", "ssd-used-3.txt /nonexistent/sg0", 1 },
		{ "a missing device named with both overrides",
		    "--vendor V --product P /nonexistent/sg0", 1 },
		{ "no plug-in for either name, generic plug-in answers",
		    "--vendor 'NONAME  ' --product 'STD SSD 960G    ' ssd-used-3.txt", 0 },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		run_result r = run(c.args);
		EXPECT_EQ(r.status, c.status) << r.out;
	}
}

TEST_F(ToolEndToEnd, BothOverridesStillOpenTheDeviceFirst)
{
	// With both names given, INQUIRY is not needed to choose a plug-in, yet the open must still
	// fail; revision is null because no drive answered.
	run_result r = run("--json --vendor V --product P /nonexistent/sg0");
	EXPECT_EQ(r.status, 1);
	const auto dev = nlohmann::json::parse(r.out)["devices"][0];
	EXPECT_EQ(dev["endurance_status"], "open_failed");
	EXPECT_EQ(dev["endurance_error"]["message"],
	    "cannot open device: cannot open /nonexistent/sg0: No such file or directory");
	EXPECT_TRUE(dev["revision"].is_null());
}

TEST_F(ToolEndToEnd, NoPluginInstalledMeansNotSupported)
{
	// No plug-in file carries this drive's names, so without t10.so nothing is left to answer.
	fs::remove(plugins_ / "t10.so");
	run_result r = run("--json ssd-used-3.txt");
	EXPECT_EQ(r.status, 0);
	nlohmann::json doc = nlohmann::json::parse(r.out);
	EXPECT_EQ(doc["devices"][0]["endurance_code"], 1001);
	EXPECT_EQ(doc["devices"][0]["endurance_status"], "not_supported");
	// no generic plug-in, no drive table to show: no error either
	r = run("--list sata-ssd-used-7.txt");
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out.find("drive table"), std::string::npos) << r.out;
}

} // namespace
