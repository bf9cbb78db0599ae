// SPDX-License-Identifier: MIT
// The generic plug-in's probe at open against the scripted libscsi stand-in:
// only CHECK CONDITION with ILLEGAL REQUEST sense declines the drive (once
// the ATA pass-through is refused too); a transport failure or another sense
// key stays an error, of LOG SENSE and of IDENTIFY DEVICE alike.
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

// The IDENTIFY DEVICE pass-through that follows a refused LOG SENSE, with
// @ending from its exec on.
std::vector<step> identify(std::vector<step> ending)
{
	std::vector<step> steps = { { .call = op::action_alloc }, { .call = op::get_cdb } };
	steps.insert(steps.end(), ending.begin(), ending.end());
	steps.push_back({ .call = op::action_free });
	return steps;
}

// The whole script of an open: LOG SENSE of page 0x00 ending with @ending
// (from its exec on), the commands in @then, the close.
std::vector<step> open_script(const std::vector<step> &ending, const std::vector<step> &then)
{
	std::vector<step> script = { { .call = op::init }, { .call = op::open },
		{ .call = op::action_alloc }, { .call = op::get_cdb } };
	script.insert(script.end(), ending.begin(), ending.end());
	script.push_back({ .call = op::action_free });
	script.insert(script.end(), then.begin(), then.end());
	script.push_back({ .call = op::close });
	script.push_back({ .call = op::fini });
	return script;
}

// A drive that is no ATA device refuses it (INVALID COMMAND OPERATION CODE).
std::vector<step> identify_refused()
{
	return identify(check_condition({ 0x70, 0, 0x05, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x20, 0, 0,
		0, 0, 0 }));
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
		scsi_standin::expect(open_script(c.ending, c.then));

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

namespace {

// A drive that refuses LOG SENSE is asked as an ATA device; only a refused
// pass-through or a plain abort of IDENTIFY DEVICE makes it "not supported".
// Any other failure of that command is the open's result, so that a SATA
// drive whose link or device is failing does not pass for one without ATA.
TEST_F(PluginDirTest, GenericPluginPassesAFailedIdentifyDeviceOn)
{
	fs::create_symlink(SSD_T10_PLUGIN, fs::path(dir_) / "t10.so");
	// ATA Status Return descriptor: ERR, ABRT; with DF (0x71) a device fault.
	const std::vector<uint8_t> aborted = { 0x72, 0x0B, 0, 0, 0, 0, 0, 0x0E, 0x09, 0x0C, 0x01,
		0x04, 0, 1, 0, 0x04, 0, 0x07, 0, 0, 0x40, 0x51 };
	std::vector<uint8_t> device_fault = aborted;
	device_fault.back() = 0x71;
	const std::vector<uint8_t> crc_error = { 0x70, 0, 0x0B, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x47,
		0x03, 0, 0, 0, 0 };
	const std::vector<uint8_t> medium_error = { 0x70, 0, 0x03, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0,
		0x11, 0x00, 0, 0, 0, 0 };
	const probe_case cases[] = {
		{ "refused", identify_refused(), SSDRC_NOT_SUPPORTED },
		{ "plain abort", identify(check_condition(aborted)), SSDRC_NOT_SUPPORTED },
		{ "transport failure",
		  identify({ { .call = op::exec, .fail = true, .err = LIBSCSI_ETRANSPORT },
			     { .call = op::errmsg, .message = "link down" },
			     { .call = op::get_status, .status = SAM4_STATUS_TASK_ABORTED } }),
		  LSIRC_COMMAND_FAILED },
		{ "device fault", identify(check_condition(device_fault)), LSIRC_COMMAND_FAILED },
		{ "interface CRC error", identify(check_condition(crc_error)), LSIRC_COMMAND_FAILED },
		{ "medium error", identify(check_condition(medium_error)), LSIRC_COMMAND_FAILED },
		{ "short data",
		  identify({ { .call = op::exec, .bytes = std::vector<uint8_t>(100, 0x40) },
			     { .call = op::get_status }, { .call = op::get_buffer, .length = 100 } }),
		  LSIRC_VALIDATION_FAILED },
		{ "no memory for the action", { { .call = op::action_alloc, .fail = true } },
		  LSIRC_NO_MEMORY },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		scsi_standin::expect(open_script(check_condition(illegal_fixed), c.ending));

		int err = -1;
		void *hdl = ssd_open("ATA", "SATA SSD 480G", "/dev/sg3", &err);
		EXPECT_EQ(hdl, nullptr);
		EXPECT_EQ(err, c.err);
		EXPECT_EQ(scsi_standin::leftover(), "");
		const auto &cdbs = scsi_standin::recorded().exec_cdbs;
		if (c.err != LSIRC_NO_MEMORY) {
			ASSERT_EQ(cdbs.size(), 2u);
			EXPECT_EQ(cdbs[1][0], 0x85);
			EXPECT_EQ(cdbs[1][14], 0xEC); // IDENTIFY DEVICE
		}
		scsi_standin::reset();
	}
}

} // namespace
