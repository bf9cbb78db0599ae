// SPDX-License-Identifier: MIT
// The generic plug-in's probe at open against the scripted libscsi stand-in:
// only CHECK CONDITION with ILLEGAL REQUEST sense declines the drive (once
// the ATA pass-through is refused too); a transport failure or another sense
// key stays an error.
#include "libssd.h"
#include "libssd_lsi.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plugin_fixture.h"
#include "scsi_standin.h"

namespace fs = std::filesystem;
using scsi_standin::op;
using scsi_standin::step;
using ssd_test::PluginDirTest;

namespace {

struct probe_case {
	const char *name;
	std::vector<step> ending; // from the exec of LOG SENSE to the action's release
	int err;
	std::vector<step> then = {}; // the commands that follow before the close
};

const std::vector<uint8_t> illegal_fixed = { 0x70, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x0A,
	0x00, 0x00, 0x00, 0x00, 0x24, 0x00, 0x00, 0x00, 0x00, 0x00 };
const std::vector<uint8_t> illegal_descriptor = { 0x72, 0x05, 0x20, 0x00, 0, 0, 0, 0 };
const std::vector<uint8_t> not_ready = { 0x70, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x0A,
	0x00, 0x00, 0x00, 0x00, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00 };

std::vector<step> check_condition(std::vector<uint8_t> sense)
{
	size_t len = sense.size();
	return { { .call = op::exec },
		 { .call = op::get_status, .status = SAM4_STATUS_CHECK_CONDITION },
		 { .call = op::errmsg },
		 { .call = op::get_status, .status = SAM4_STATUS_CHECK_CONDITION },
		 { .call = op::get_sense, .length = len, .bytes = std::move(sense) } };
}

// A drive that is no ATA device refuses the IDENTIFY DEVICE pass-through
// that follows a refused LOG SENSE (INVALID COMMAND OPERATION CODE).
std::vector<step> identify_refused()
{
	std::vector<uint8_t> sense = { 0x70, 0, 0x05, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x20, 0, 0,
		0, 0, 0 };
	std::vector<step> steps = { { .call = op::action_alloc }, { .call = op::get_cdb } };
	std::vector<step> ending = check_condition(sense);
	steps.insert(steps.end(), ending.begin(), ending.end());
	steps.push_back({ .call = op::action_free });
	return steps;
}

TEST_F(PluginDirTest, GenericPluginDeclinesOnlyADriveThatRefusesLogSense)
{
	fs::create_symlink(SSD_T10_PLUGIN, fs::path(dir_) / "t10.so");
	const probe_case cases[] = {
		{ "ILLEGAL REQUEST, fixed sense", check_condition(illegal_fixed), SSDRC_NOT_SUPPORTED,
		  identify_refused() },
		{ "ILLEGAL REQUEST, descriptor sense", check_condition(illegal_descriptor),
		  SSDRC_NOT_SUPPORTED, identify_refused() },
		{ "NOT READY", check_condition(not_ready), LSIRC_COMMAND_FAILED },
		{ "CHECK CONDITION without sense", check_condition({}), LSIRC_COMMAND_FAILED },
		{ "transport failure",
		  { { .call = op::exec, .fail = true, .err = LIBSCSI_ETRANSPORT },
		    { .call = op::errmsg, .message = "timed out" },
		    { .call = op::get_status, .status = SAM4_STATUS_TASK_ABORTED } },
		  LSIRC_COMMAND_FAILED },
		{ "BUSY",
		  { { .call = op::exec }, { .call = op::get_status, .status = SAM4_STATUS_BUSY },
		    { .call = op::errmsg }, { .call = op::get_status, .status = SAM4_STATUS_BUSY } },
		  LSIRC_COMMAND_FAILED },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		std::vector<step> script = { { .call = op::init }, { .call = op::open },
			{ .call = op::action_alloc }, { .call = op::get_cdb } };
		script.insert(script.end(), c.ending.begin(), c.ending.end());
		script.push_back({ .call = op::action_free });
		script.insert(script.end(), c.then.begin(), c.then.end());
		script.push_back({ .call = op::close });
		script.push_back({ .call = op::fini });
		scsi_standin::expect(script);

		int err = -1;
		void *hdl = ssd_open("ACME", "X1", "/dev/sg3", &err);
		EXPECT_EQ(hdl, nullptr);
		EXPECT_EQ(err, c.err);
		EXPECT_EQ(scsi_standin::leftover(), "");
		const auto &cdb = scsi_standin::recorded().exec_cdbs.front();
		ASSERT_GE(cdb.size(), 9u);
		EXPECT_EQ(cdb[0], 0x4D);
		EXPECT_EQ(cdb[2], 0x40); // current cumulative values of page 0x00
		EXPECT_TRUE(scsi_standin::recorded().alloc_flags & LIBSCSI_AF_RQSENSE);
		scsi_standin::reset();
	}
}

} // namespace
