// SPDX-License-Identifier: MIT
// The fixture of ssd-health's end-to-end tests: the built tool run against
// the example drive descriptions, through libssd, the generic and the
// example plug-in, the SCSI layer and libscsi's emulated engine. The
// preloaded shim maps the plug-in directory onto a per-test directory of
// links to the built plug-ins, so nothing is installed. The test program
// defines SSD_HEALTH, SSD_PLUGIN_SHIM, SSD_T10_PLUGIN, SSD_EXAMPLE_PLUGIN and
// SSD_EXAMPLE_DRIVES.
#ifndef SSD_TEST_TOOL_E2E_H
#define SSD_TEST_TOOL_E2E_H

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

struct run_result {
	int status;
	std::string out;
};

class ToolEndToEnd : public ::testing::Test {
protected:
	void SetUp() override;
	void TearDown() override;

	// Runs the tool in the example drives' folder with @args. In the
	// sanitizer build the preloaded shim comes before the ASan runtime,
	// which is harmless (the shim allocates nothing), so that check is off.
	run_result run(const std::string &args) const;

	std::filesystem::path plugins_;
};

#endif
