// SPDX-License-Identifier: MIT
// The SCSI interface layer against the scripted libscsi stand-in: each
// allocation of the layer failing in turn, reported without leaks.
#include "lsi_fixture.h"

#include <cstdlib>

#include "failalloc.h"
#include "failalloc_active.h"

namespace {

// Fails each allocation libssd makes during @call in turn, until one run
// completes; the failed runs return LSIRC_NO_MEMORY with nothing left over.
template <typename Setup, typename Call, typename Check>
void sweep(Setup setup, Call call, Check check_success)
{
	for (unsigned nth = 1;; nth++) {
		SCOPED_TRACE("allocation " + std::to_string(nth));
		setup();
		failalloc_arm(nth, reinterpret_cast<const void *>(&lsi_fetch_logpage));
		int rc = call();
		failalloc_disarm();
		if (!failalloc_fired()) {
			EXPECT_EQ(scsi_standin::leftover(), "");
			check_success(rc);
			return;
		}
		EXPECT_EQ(rc, LSIRC_NO_MEMORY);
		EXPECT_EQ(failalloc_live(), 0u);
		EXPECT_TRUE(scsi_standin::recorded().calls.empty())
		    << "nothing reaches libscsi after the failure";
		ASSERT_LT(nth, 16u);
	}
}

TEST_F(Lsi, AllocationFailuresAreReportedWithoutLeaks)
{
	SKIP_UNLESS_FAILALLOC_ACTIVE();
	// Context and command: the layer allocates nothing of its own.
	sweep(
	    [] {
		    scsi_standin::expect({ { .call = op::init }, { .call = op::open } });
	    },
	    [&] { return lsi_scsi_init(&lsi, "/dev/sg3"); }, [](int rc) { EXPECT_EQ(rc, 0); });

	sweep(
	    [] {
		    scsi_standin::expect({ { .call = op::action_alloc }, { .call = op::exec },
			{ .call = op::get_status }, { .call = op::get_buffer, .length = 0 },
			{ .call = op::action_free } });
	    },
	    [&] {
		    libscsi_action_t *ap = libscsi_action_alloc(lsi.lsid_hdl, 0x00, 0, nullptr, 0);
		    size_t len = 0;
		    int rc = lsi_issue_command(&lsi, ap, nullptr, 0, &len, B_FALSE, nullptr,
			nullptr);
		    libscsi_action_free(ap);
		    return rc;
	    },
	    [](int rc) { EXPECT_EQ(rc, 0); });

	lsi_log_header_t *hdr = untouched_hdr;
	lsi_log_parameter_header *params = untouched_params;
	size_t len = untouched_len;
	sweep(
	    [&] {
		    scsi_standin::expect(log_sense_steps(page_2f, page_2f.size()));
		    EXPECT_EQ(hdr, untouched_hdr);
		    EXPECT_EQ(params, untouched_params);
		    EXPECT_EQ(len, untouched_len);
	    },
	    [&] { return lsi_fetch_logpage(&lsi, 0x2F, &hdr, &params, &len); },
	    [&](int rc) {
		    EXPECT_EQ(rc, 0);
		    EXPECT_EQ(len, 8u);
		    std::free(hdr);
	    });
	scsi_standin::expect({ { .call = op::close }, { .call = op::fini } });
	lsi_scsi_fini(&lsi);
}

} // namespace
