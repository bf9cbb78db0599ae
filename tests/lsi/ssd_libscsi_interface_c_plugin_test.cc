// SPDX-License-Identifier: MIT
// The SCSI interface layer against the scripted libscsi stand-in, used
// by a plug-in written in C through the header's records.
#include "lsi_fixture.h"

#include "lsi_plugin_c.h"

namespace {

TEST_F(Lsi, CPluginReadsThePageThroughTheRecords)
{
	const std::vector<uint8_t> page = { 0x2F, 0x00, 0x00, 0x08, 0x00, 0x05, 0x83, 0x04, 0x00,
		0x00, 0x00, 0x2A };
	scsi_standin::expect(std::vector<step>{ { .call = op::init }, { .call = op::open } } +
	    log_sense_steps(page, page.size()) +
	    std::vector<step>{ { .call = op::close }, { .call = op::fini } });
	plugin_reading r{};
	ASSERT_EQ(plugin_read_first_parameter("/dev/sg9", 0x2F, &r), 0);
	EXPECT_EQ(rec().open_target, "/dev/sg9");
	EXPECT_EQ(r.code, 0x2Fu);
	EXPECT_EQ(r.length, 8u);
	EXPECT_EQ(r.page_len, 8u);
	EXPECT_EQ(r.param, 5u);
	// The parameter's control byte 0x83 is 1000 0011 in binary: the top bit gives du, the lowest
	// two give lbin and lp, and the rest are zero.
	EXPECT_EQ((std::vector<unsigned>{ r.du, r.ds, r.tsd, r.etc, r.tmc, r.lbin, r.lp }),
	    (std::vector<unsigned>{ 1, 0, 0, 0, 0, 1, 1 }));
	EXPECT_EQ(r.param_len, 4u);
}

TEST_F(Lsi, AnyNonZeroWantSenseFetchesTheSense)
{
	open_context();
	uint8_t buf[8] = {};
	scsi_standin::expect({ { .call = op::action_alloc }, { .call = op::exec },
	    { .call = op::get_status }, { .call = op::get_buffer, .length = 0 },
	    { .call = op::get_sense, .length = 18, .bytes = sense_bytes },
	    { .call = op::action_free } });
	libscsi_action_t *ap = libscsi_action_alloc(lsi.lsid_hdl, 0x12, LIBSCSI_AF_READ, buf,
	    sizeof buf);
	size_t len = untouched_len, sense_len = untouched_len;
	uint8_t *sense = untouched_sense;
	EXPECT_EQ(plugin_issue_wanting_sense(&lsi, ap, buf, &len, &sense, &sense_len), 0);
	libscsi_action_free(ap);
	EXPECT_EQ(len, 0u);
	EXPECT_EQ(sense_len, 18u);
	EXPECT_NE(sense, untouched_sense);
}

} // namespace
