// SPDX-License-Identifier: MIT
// ssd-health end to end, NVMe drives through the generic plug-in.
#include "tool_e2e.h"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

// NVMe drives answer through the generic plug-in, unchanged: the translation
// lists page 0x11 and reports Percentage Used in it.
TEST_F(ToolEndToEnd, NvmeDrivesAnswerThroughTheGenericPlugin)
{
	run_result r = run(
	    "nvme-smart-log-fails.txt nvme-ssd-reports-255.txt nvme-ssd-used-100.txt "
	    "nvme-ssd-used-12.txt");
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.out,
	    R"(DEVICE                    VENDOR  PRODUCT           ENDURANCE USED                             USE CASE
nvme-smart-log-fails.txt  NVMe    EXAMPLE NVME SSD  error issuing libscsi command (code 4003)  not reported
nvme-ssd-reports-255.txt  NVMe    EXAMPLE NVME SSD  100%                                       not reported
nvme-ssd-used-100.txt     NVMe    EXAMPLE NVME SSD  100%                                       not reported
nvme-ssd-used-12.txt      NVMe    EXAMPLE NVME SSD  12%                                        not reported
)");
	// The translation answers the Unit Serial Number page from the serial.
	run_result json = run("--json nvme-ssd-used-12.txt");
	EXPECT_EQ(json.status, 0);
	EXPECT_EQ(nlohmann::json::parse(json.out)["devices"][0]["serial"], "EXN0000012");
}

} // namespace
