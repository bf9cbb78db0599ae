// SPDX-License-Identifier: MIT
// The SCSI interface layer against the scripted libscsi stand-in: one
// command's steps, its failures, its sense data and out-parameters.
#include "lsi_fixture.h"

namespace {

// Runs one command through lsi_issue_command for each row of a table and compares the return code,
// the recorded traces and dumps, and the out-parameters. A row scripts the libscsi calls from exec
// onwards; the test allocates and frees the action around them. The calls go in the order exec,
// get_status, get_buffer, get_sense, and the first failure or bad status ends them with
// LSIRC_COMMAND_FAILED once errmsg has supplied the text. Outputs start as placeholder values, so
// a value left alone can be told from one written.
struct command_case {
	const char *name;
	bool want_sense;
	std::vector<step> steps; // between allocation and free
	int rc;
	std::vector<std::string> events;
	// Stays at the placeholder when the command fails before get_buffer succeeds; a failure in
	// get_sense comes later and leaves the 8 already written.
	size_t len_after; // data-length out afterwards
	bool sense_written;
};

const std::vector<uint8_t> eight_bytes = { 1, 2, 3, 4, 5, 6, 7, 8 };

TEST_F(Lsi, IssueCommandFollowsItsStepsAndFailureTable)
{
	// A CHECK CONDITION status ends the command before get_sense even when sense is wanted, so the
	// script for that row goes from get_status to errmsg.
	const command_case cases[] = {
		{ "8 bytes into 512, no sense", false,
		    { { .call = op::exec, .bytes = eight_bytes }, { .call = op::get_status },
			{ .call = op::get_buffer, .length = 8 } },
		    0,
		    { "trace lsi_issue_command: returned data buffer\n",
			"dump -" + hex_of(eight_bytes) },
		    8, false },
		{ "sense wanted and fetched", true,
		    { { .call = op::exec, .bytes = eight_bytes }, { .call = op::get_status },
			{ .call = op::get_buffer, .length = 8 },
			{ .call = op::get_sense, .length = 18, .bytes = sense_bytes } },
		    0,
		    { "trace lsi_issue_command: returned data buffer\n",
			"dump -" + hex_of(eight_bytes), "trace lsi_issue_command: sense data\n",
			"dump -" + hex_of(sense_bytes) },
		    8, true },
		{ "exec fails", true,
		    { { .call = op::exec, .fail = true },
			{ .call = op::errmsg, .message = "bus reset" } },
		    LSIRC_COMMAND_FAILED,
		    { "trace lsi_issue_command: libscsi_exec failed: bus reset\n" }, untouched_len,
		    false },
		{ "CHECK CONDITION, sense not fetched", true,
		    { { .call = op::exec },
			{ .call = op::get_status, .status = SAM4_STATUS_CHECK_CONDITION },
			{ .call = op::errmsg, .message = "no error" } },
		    LSIRC_COMMAND_FAILED,
		    { "trace lsi_issue_command: libscsi_action_get_status failed: no error\n" },
		    untouched_len, false },
		{ "buffer cannot be read", false,
		    { { .call = op::exec }, { .call = op::get_status },
			{ .call = op::get_buffer, .fail = true },
			{ .call = op::errmsg, .message = "the action has not been executed" } },
		    LSIRC_COMMAND_FAILED,
		    { "trace lsi_issue_command: libscsi_action_get_buffer failed: "
		      "the action has not been executed\n" },
		    untouched_len, false },
		{ "sense cannot be read after the data dump", true,
		    { { .call = op::exec, .bytes = eight_bytes }, { .call = op::get_status },
			{ .call = op::get_buffer, .length = 8 },
			{ .call = op::get_sense, .fail = true },
			{ .call = op::errmsg, .message = "no sense kept" } },
		    LSIRC_COMMAND_FAILED,
		    { "trace lsi_issue_command: returned data buffer\n",
			"dump -" + hex_of(eight_bytes),
			"trace lsi_issue_command: libscsi_action_get_sense failed: no sense kept\n" },
		    8, false },
	};
	open_context();
	set_hooks();
	for (const auto &c : cases) {
		// The buffer length is not consulted: 0 behaves as 512 does.
		for (size_t buflen : { size_t{ 512 }, size_t{ 0 } }) {
			SCOPED_TRACE(std::string(c.name) + ", buflen " + std::to_string(buflen));
			events.clear();
			dumped.clear();
			// All 512 bytes exist even when 0 is passed as the length, so the 8 scripted bytes
			// have room in both rounds.
			std::vector<uint8_t> buf(512, 0xEE);
			scsi_standin::expect(std::vector<step>{ { .call = op::action_alloc } } +
			    c.steps + std::vector<step>{ { .call = op::action_free } });
			libscsi_action_t *ap = libscsi_action_alloc(lsi.lsid_hdl, 0x12,
			    LIBSCSI_AF_READ, buf.data(), buf.size());
			ASSERT_NE(ap, nullptr);
			size_t len = untouched_len, sense_len = untouched_len;
			uint8_t *sense = untouched_sense;
			lsi_data_t before = lsi;
			int rc = c.want_sense
			    ? lsi_issue_command(&lsi, ap, reinterpret_cast<caddr_t>(buf.data()),
				  buflen, &len, B_TRUE, &sense, &sense_len)
			    : lsi_issue_command(&lsi, ap, reinterpret_cast<caddr_t>(buf.data()),
				  buflen, &len, B_FALSE, nullptr, nullptr);
			// The caller owns the action: lsi_issue_command does not free it on success or
			// failure, and the script allows one free.
			libscsi_action_free(ap);
			EXPECT_EQ(rc, c.rc);
			EXPECT_EQ(events, c.events);
			EXPECT_EQ(len, c.len_after);
			// The recorded pointer is null in rows that stop before get_buffer.
			EXPECT_EQ(rec().buffer_lenp == nullptr || rec().buffer_lenp == &len, true)
			    << "data-length out is handed straight to libscsi";
			if (c.sense_written) {
				EXPECT_EQ(sense_len, sense_bytes.size());
				EXPECT_NE(sense, untouched_sense);
				EXPECT_EQ(rec().sense_bufp, &sense);
				EXPECT_TRUE(rec().sense_sizep_null);
				EXPECT_EQ(rec().sense_lenp, &sense_len);
				// Fatal, because the next line indexes the second dump: data first, sense after
				// it.
				ASSERT_EQ(dumped.size(), 2u);
				EXPECT_EQ(dumped[1], sense)
				    << "the sense bytes are libscsi's, not copied";
			} else {
				// Rows with B_FALSE pass null for both sense outputs, so the placeholders hold
				// trivially there; in the failing rows with B_TRUE they show that nothing was
				// written.
				EXPECT_EQ(sense, untouched_sense);
				EXPECT_EQ(sense_len, untouched_len);
			}
			if (!dumped.empty()) {
				EXPECT_EQ(dumped[0], buf.data())
				    << "the data dump reads the caller's buffer";
			}
			EXPECT_EQ(lsi.lsid_hdl, before.lsid_hdl);
			EXPECT_EQ(lsi.lsid_target, before.lsid_target);
			EXPECT_EQ(scsi_standin::leftover(), "");
		}
	}
}

} // namespace
