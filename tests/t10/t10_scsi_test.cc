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

const std::vector<uint8_t> illegal_fixed = { 0x70, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x00,
	0x00, 0x00, 0x00, 0x24, 0x00, 0x00, 0x00, 0x00, 0x00 };
const std::vector<uint8_t> illegal_descriptor = { 0x72, 0x05, 0x20, 0x00, 0, 0, 0, 0 };
const std::vector<uint8_t> not_ready = { 0x70, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00,
	0x00, 0x00, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00 };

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
	return identify(
	    check_condition({ 0x70, 0, 0x05, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x20, 0, 0, 0, 0, 0 }));
}

// The standard INQUIRY data of a drive no table entry rates.
std::vector<uint8_t> inquiry_data()
{
	std::vector<uint8_t> data = { 0x00, 0x00, 0x06, 0x02, 31, 0, 0, 0 };
	const std::string id = "ACME    X1              0001";
	data.insert(data.end(), id.begin(), id.end());
	return data;
}

// The INQUIRY that asks for the drive's identity, for the drive table.
std::vector<step> inquiry()
{
	return { { .call = op::action_alloc }, { .call = op::get_cdb },
		{ .call = op::exec, .bytes = inquiry_data() }, { .call = op::get_status },
		{ .call = op::get_buffer, .length = 36 }, { .call = op::action_free } };
}

// Refused as an ATA device, then asked its identity: no entry rates it.
std::vector<step> no_ata_no_rating()
{
	std::vector<step> steps = identify_refused();
	const std::vector<step> inq = inquiry();
	steps.insert(steps.end(), inq.begin(), inq.end());
	return steps;
}

TEST_F(PluginDirTest, GenericPluginDeclinesOnlyADriveThatRefusesLogSense)
{
	fs::create_symlink(SSD_T10_PLUGIN, fs::path(dir_) / "t10.so");
	const probe_case cases[] = {
		{ "ILLEGAL REQUEST, fixed sense", check_condition(illegal_fixed),
		    SSDRC_NOT_SUPPORTED, no_ata_no_rating() },
		{ "ILLEGAL REQUEST, descriptor sense", check_condition(illegal_descriptor),
		    SSDRC_NOT_SUPPORTED, no_ata_no_rating() },
		{ "NOT READY", check_condition(not_ready), LSIRC_COMMAND_FAILED },
		{ "CHECK CONDITION without sense", check_condition({}), LSIRC_COMMAND_FAILED },
		{ "transport failure",
		    { { .call = op::exec, .fail = true, .err = LIBSCSI_ETRANSPORT },
			{ .call = op::errmsg, .message = "timed out" },
			{ .call = op::get_status, .status = SAM4_STATUS_TASK_ABORTED } },
		    LSIRC_COMMAND_FAILED },
		{ "BUSY",
		    { { .call = op::exec }, { .call = op::get_status, .status = SAM4_STATUS_BUSY },
			{ .call = op::errmsg },
			{ .call = op::get_status, .status = SAM4_STATUS_BUSY } },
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
		{ "refused", no_ata_no_rating(), SSDRC_NOT_SUPPORTED },
		{ "plain abort",
		    [&aborted] {
			    std::vector<step> steps = identify(check_condition(aborted));
			    const std::vector<step> inq = inquiry();
			    steps.insert(steps.end(), inq.begin(), inq.end());
			    return steps;
		    }(),
		    SSDRC_NOT_SUPPORTED },
		{ "transport failure",
		    identify({ { .call = op::exec, .fail = true, .err = LIBSCSI_ETRANSPORT },
			{ .call = op::errmsg, .message = "link down" },
			{ .call = op::get_status, .status = SAM4_STATUS_TASK_ABORTED } }),
		    LSIRC_COMMAND_FAILED },
		{ "device fault", identify(check_condition(device_fault)), LSIRC_COMMAND_FAILED },
		{ "interface CRC error", identify(check_condition(crc_error)),
		    LSIRC_COMMAND_FAILED },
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
			// a drive that is no ATA device is asked its identity for the table
			ASSERT_EQ(cdbs.size(), c.err == SSDRC_NOT_SUPPORTED ? 3u : 2u);
			EXPECT_EQ(cdbs[1][0], 0x85);
			EXPECT_EQ(cdbs[1][14], 0xEC); // IDENTIFY DEVICE
			if (cdbs.size() == 3) {
				EXPECT_EQ(cdbs[2], (std::vector<uint8_t>{ 0x12, 0, 0, 0, 36, 0 }));
			}
		}
		scsi_standin::reset();
	}
}

} // namespace

namespace {

// One LOG SENSE as the plug-in issues it: the drive writes @bytes and the
// transport reports @reported bytes transferred.
std::vector<step> log_sense(std::vector<uint8_t> bytes, size_t reported)
{
	return { { .call = op::action_alloc }, { .call = op::get_cdb },
		{ .call = op::exec, .bytes = std::move(bytes) }, { .call = op::get_status },
		{ .call = op::get_buffer, .length = reported }, { .call = op::action_free } };
}

void append(std::vector<step> &to, const std::vector<step> &steps)
{
	to.insert(to.end(), steps.begin(), steps.end());
}

// The allocation lengths (bytes 7-8) of the command blocks executed.
std::vector<size_t> allocation_lengths()
{
	std::vector<size_t> lens;
	for (const auto &cdb : scsi_standin::recorded().exec_cdbs)
		lens.push_back(cdb.size() >= 9 ? (size_t{ cdb[7] } << 8 | cdb[8]) : 0);
	return lens;
}

const std::vector<uint8_t> supported = { 0x00, 0, 0, 2, 0x00, 0x11 };
const std::vector<uint8_t> media = { 0x11, 0, 0, 8, 0, 1, 3, 4, 0, 0, 0, 42 };
constexpr size_t whole = LSI_LOG_BUFFER_LEN;

// A transport that never reports a residual (a MegaRAID pass-through, many
// USB bridges) hands back every page as the whole allocation: the plug-in
// fetches such a page again, its header first, then exactly its length.
TEST_F(PluginDirTest, GenericPluginFetchesAPageReportedWholeAgainInTwoSteps)
{
	fs::create_symlink(SSD_T10_PLUGIN, fs::path(dir_) / "t10.so");
	std::vector<step> script = { { .call = op::init }, { .call = op::open } };
	append(script, log_sense(supported, whole));
	append(script, log_sense({ supported.begin(), supported.begin() + 4 }, 4));
	append(script, log_sense(supported, 6));
	append(script, inquiry());
	append(script, log_sense(media, whole));
	append(script, log_sense({ media.begin(), media.begin() + 4 }, 4));
	append(script, log_sense(media, 12));
	script.push_back({ .call = op::close });
	script.push_back({ .call = op::fini });
	scsi_standin::expect(script);

	int err = -1;
	void *hdl = ssd_open("ACME", "X1", "/dev/sg3", &err);
	ASSERT_NE(hdl, nullptr) << err;
	uint_t percent = 0;
	EXPECT_EQ(ssd_get_endurance(hdl, &percent), 0);
	EXPECT_EQ(percent, 42u);
	ssd_method_free_all(hdl);
	ssd_close(hdl);
	EXPECT_EQ(scsi_standin::leftover(), "");
	// the INQUIRY for the drive table (its 6 bytes hold no length there) after the probe
	EXPECT_EQ(allocation_lengths(), (std::vector<size_t>{ whole, 4, 6, 0, whole, 4, 12 }));
	const auto &cdbs = scsi_standin::recorded().exec_cdbs;
	for (size_t i = 0; i < cdbs.size(); i++)
		EXPECT_EQ(cdbs[i][i == 3 ? 0 : 2],
		    i < 3	 ? 0x40
			: i == 3 ? 0x12
				 : 0x51)
		    << "command " << i;
	scsi_standin::reset();
}

// Each page is checked as the layer checks one: bits 5-0 of byte 0 against
// the code asked for (the DS and SPF bits above them play no part), and
// exactly the length its header announces transferred.
TEST_F(PluginDirTest, GenericPluginChecksAPagesCodeBitsAndExactLength)
{
	fs::create_symlink(SSD_T10_PLUGIN, fs::path(dir_) / "t10.so");
	std::vector<uint8_t> supported_flags = supported;
	supported_flags[0] = 0xC0;
	std::vector<uint8_t> media_flags = media;
	media_flags[0] = 0xD1;
	struct row {
		const char *name;
		std::vector<uint8_t> page; // the Supported Log Pages page as the drive sends it
		size_t reported;
		int err;
	};
	const row rows[] = {
		{ "DS and SPF set", supported_flags, 6, 0 },
		{ "another code", { 0x01, 0, 0, 2, 0x00, 0x11 }, 6, LSIRC_VALIDATION_FAILED },
		{ "shorter than announced", supported, 5, LSIRC_VALIDATION_FAILED },
		{ "longer than announced", supported, 7, LSIRC_VALIDATION_FAILED },
		{ "header cut short", { supported.begin(), supported.begin() + 3 }, 3,
		    LSIRC_VALIDATION_FAILED },
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(row.name);
		std::vector<step> script = { { .call = op::init }, { .call = op::open } };
		append(script, log_sense(row.page, row.reported));
		if (row.err == 0) {
			append(script, inquiry());
			append(script, log_sense(media_flags, 12));
		}
		script.push_back({ .call = op::close });
		script.push_back({ .call = op::fini });
		scsi_standin::expect(script);
		int err = -1;
		void *hdl = ssd_open("ACME", "X1", "/dev/sg3", &err);
		EXPECT_EQ(err, row.err);
		if (hdl != nullptr) {
			uint_t percent = 0;
			EXPECT_EQ(ssd_get_endurance(hdl, &percent), 0);
			EXPECT_EQ(percent, 42u);
			ssd_method_free_all(hdl);
			ssd_close(hdl);
		}
		EXPECT_EQ(hdl != nullptr, row.err == 0);
		EXPECT_EQ(scsi_standin::leftover(), "");
		scsi_standin::reset();
	}
}

TEST_F(PluginDirTest, GenericPluginRefetchesOnlyAWholeAllocationAndChecksTheAnswerExactly)
{
	fs::create_symlink(SSD_T10_PLUGIN, fs::path(dir_) / "t10.so");
	std::vector<uint8_t> too_long = { 0x00, 0, 0xFF, 0xF8 };
	struct row {
		const char *name;
		std::vector<step> steps;
		std::vector<size_t> lengths;
	};
	std::vector<step> short_again = log_sense(supported, whole);
	append(short_again, log_sense({ supported.begin(), supported.begin() + 4 }, 4));
	append(short_again, log_sense(supported, 5));
	std::vector<step> other_code = log_sense(supported, whole);
	append(other_code, log_sense({ 0x11, 0, 0, 2 }, 4));
	std::vector<step> beyond = log_sense(too_long, whole);
	append(beyond, log_sense(too_long, 4));
	const row rows[] = {
		{ "a residual reported: no second fetch", log_sense(supported, 10), { whole } },
		{ "the wrong code: no second fetch", log_sense(media, whole), { whole } },
		{ "the exact fetch comes back short", short_again, { whole, 4, 6 } },
		{ "the header changes its code", other_code, { whole, 4 } },
		{ "the header announces more than fits", beyond, { whole, 4 } },
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(row.name);
		std::vector<step> script = { { .call = op::init }, { .call = op::open } };
		append(script, row.steps);
		script.push_back({ .call = op::close });
		script.push_back({ .call = op::fini });
		scsi_standin::expect(script);
		int err = -1;
		EXPECT_EQ(ssd_open("ACME", "X1", "/dev/sg3", &err), nullptr);
		EXPECT_EQ(err, LSIRC_VALIDATION_FAILED);
		EXPECT_EQ(scsi_standin::leftover(), "");
		EXPECT_EQ(allocation_lengths(), row.lengths);
		scsi_standin::reset();
	}
}

} // namespace
