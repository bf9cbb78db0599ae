// SPDX-License-Identifier: MIT
// The layer's internal LOG SENSE issuer, compiled into this test from the
// library's source, for what lsi_fetch_logpage never asks of it: sense
// data, other page controls and buffer lengths.
#include "../src/ssd_libscsi_interface.cc"

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lsi_hooks.h"
#include "scsi_standin.h"

using scsi_standin::op;
using scsi_standin::step;

namespace {

class LogSense : public ::testing::Test {
protected:
	lsi_data_t lsi{};
	// The length of 512 reappears in the expected traces and as 02 00 in the expected CDB, so
	// changing it means changing those.
	std::vector<uint8_t> buf = std::vector<uint8_t>(512);

	void SetUp() override
	{
		lsi_hooks::clear();
		scsi_standin::reset();
		// The script lists the libscsi calls in the order in which lsi_scsi_init must make them.
		scsi_standin::expect({ { .call = op::init }, { .call = op::open } });
		ASSERT_EQ(lsi_scsi_init(&lsi, "/dev/sg0"), 0);
		// Installed only after the initialisation, so that recorded events start with the LOG
		// SENSE request.
		lsi_set_debug_funcs(&lsi, lsi_hooks::trace, lsi_hooks::dump);
	}

	void TearDown() override
	{
		// Has to be read before the reset below, which clears the script.
		EXPECT_EQ(scsi_standin::leftover(), "");
		scsi_standin::reset();
	}

	const std::vector<std::string> &events() { return lsi_hooks::recorded().events; }
};

TEST_F(LogSense, AllocationFailureWithSensePrintsItsFlagsSigned)
{
	// The allocation is the only step, because nothing else in libscsi may be called once it has
	// failed.
	scsi_standin::expect({ { .call = op::action_alloc, .fail = true } });
	// Non-zero starting values show that a failure writes neither length.
	size_t len = 7, senselen = 7;
	uint8_t *sense = nullptr;
	EXPECT_EQ(lsi_issue_log_sense(&lsi, 0x2F, SPC3_LOG_PC_CUR_CUMULATIVE,
		      reinterpret_cast<caddr_t>(buf.data()), buf.size(), &len, B_TRUE, &sense,
		      &senselen),
	    LSIRC_NO_MEMORY);
	EXPECT_EQ(scsi_standin::recorded().alloc_flags, 0xA4000000u);
	// Built at run time because the trace contains the buffer's address. The flags 0xA4000000 are
	// 2751463424 unsigned; printed as a signed int that is 2751463424 - 4294967296 = -1543503872.
	char want[160];
	std::snprintf(want, sizeof want,
	    "trace lsi_issue_log_sense: libscsi_action_allocfailed: flags=-1543503872, buf=%p, "
	    "buflen=512\n",
	    static_cast<void *>(buf.data()));
	EXPECT_EQ(events(),
	    (std::vector<std::string>{
		"trace lsi_issue_log_sense: requesting page_code=0x2f, page_control=1\n", want }));
	EXPECT_EQ(len, 7u);
	EXPECT_EQ(senselen, 7u);
}

TEST_F(LogSense, SenseIsFetchedAndDumpedAfterTheData)
{
	const std::vector<uint8_t> sense_bytes = { 0x72, 0x01, 0x5D, 0x00 };
	scsi_standin::expect({ { .call = op::action_alloc }, { .call = op::get_cdb },
	    { .call = op::exec, .bytes = { 0x2F, 0, 0, 0 } }, { .call = op::get_status },
	    { .call = op::get_buffer, .length = 4 },
	    { .call = op::get_sense, .length = 4, .bytes = sense_bytes },
	    { .call = op::action_free } });
	size_t len = 0, senselen = 0;
	uint8_t *sense = nullptr;
	ASSERT_EQ(lsi_issue_log_sense(&lsi, 0x2F, SPC3_LOG_PC_CUR_CUMULATIVE,
		      reinterpret_cast<caddr_t>(buf.data()), buf.size(), &len, B_TRUE, &sense,
		      &senselen),
	    0);
	EXPECT_EQ(len, 4u);
	EXPECT_EQ(senselen, 4u);
	ASSERT_NE(sense, nullptr);
	EXPECT_EQ(std::vector<uint8_t>(sense, sense + 4), sense_bytes);
	// In the CDB, byte 2 is page control 1 shifted left by six plus page 0x2F, giving 6F. The
	// dumps must come in the order CDB, data, sense.
	EXPECT_EQ(events(),
	    (std::vector<std::string>{
		"trace lsi_issue_log_sense: requesting page_code=0x2f, page_control=1\n",
		"trace lsi_issue_log_sense: cdb\n", "dump - 4D 00 6F 00 00 00 00 02 00 00",
		"trace lsi_issue_command: returned data buffer\n", "dump - 2F 00 00 00",
		"trace lsi_issue_command: sense data\n", "dump - 72 01 5D 00" }));
}

TEST_F(LogSense, PageControlPageCodeAndLengthFillTheirFields)
{
	// Byte 2 of the CDB keeps only six bits of the page code: 0x13F with control 2 gives 0x80 +
	// 0x3F = 0xBF, while the trace still shows 0x13f. Bytes 7 and 8 hold the low 16 bits of the
	// length, high byte first, so 0x12345 becomes 23 45.
	struct {
		uint_t page;
		spc3_log_page_control_t pc;
		size_t buflen;
		std::vector<uint8_t> cdb;
		const char *request;
	} cases[] = {
		{ 0x2F, SPC3_LOG_PC_CUR_THRESHOLD, 0x10,
		    { 0x4D, 0, 0x2F, 0, 0, 0, 0, 0x00, 0x10, 0 },
		    "page_code=0x2f, page_control=0" },
		{ 0x2F, SPC3_LOG_PC_DEF_CUMULATIVE, 0x12345,
		    { 0x4D, 0, 0xEF, 0, 0, 0, 0, 0x23, 0x45, 0 },
		    "page_code=0x2f, page_control=3" },
		{ 0x13F, SPC3_LOG_PC_DEF_THRESHOLD, 0xFFFF,
		    { 0x4D, 0, 0xBF, 0, 0, 0, 0, 0xFF, 0xFF, 0 },
		    "page_code=0x13f, page_control=2" },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.request);
		// Drops the previous case's events, so that events()[0] is this case's request.
		lsi_hooks::clear();
		// The returned length must stay 0: buf has 512 bytes, fewer than two of the cases claim.
		// No get_sense step appears because sense is not requested.
		scsi_standin::expect({ { .call = op::action_alloc }, { .call = op::get_cdb },
		    { .call = op::exec }, { .call = op::get_status },
		    { .call = op::get_buffer, .length = 0 }, { .call = op::action_free } });
		size_t len = 0;
		EXPECT_EQ(lsi_issue_log_sense(&lsi, c.page, c.pc,
			      reinterpret_cast<caddr_t>(buf.data()), c.buflen, &len, B_FALSE,
			      nullptr, nullptr),
		    0);
		EXPECT_EQ(scsi_standin::recorded().exec_cdb, c.cdb);
		// The action is allocated with the full length, even where the CDB holds only part of it.
		EXPECT_EQ(scsi_standin::recorded().alloc_len, c.buflen);
		ASSERT_FALSE(events().empty());
		EXPECT_EQ(events()[0],
		    std::string("trace lsi_issue_log_sense: requesting ") + c.request + "\n");
	}
}

} // namespace
