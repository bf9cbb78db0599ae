// SPDX-License-Identifier: MIT
// The SCSI interface layer against the scripted libscsi stand-in: a
// context's lifecycle (init, fini, reopening) and its hooks.
#include "lsi_fixture.h"

namespace {

// Checks how a context moves between idle, open and closed, by scripting the libscsi calls that
// lsi_scsi_init and lsi_scsi_fini may make. Init calls libscsi's init and then open; if open
// fails, it finishes the library handle again and leaves both pointers null. Fini closes the
// target first, then the handle, and leaves the stale pointers in place, so a non-null field does
// not show that the context is open. The hooks live in the same struct and survive init.
TEST_F(Lsi, InitOpensTheDefaultEngineOnThePathSilently)
{
	set_hooks();
	scsi_standin::expect({ { .call = op::init }, { .call = op::open } });
	ASSERT_EQ(lsi_scsi_init(&lsi, "/dev/sg3"), 0);
	EXPECT_EQ(rec().init_version, 1u);
	EXPECT_FALSE(rec().init_errp_null);
	EXPECT_TRUE(rec().open_engine_null);
	EXPECT_EQ(rec().open_target, "/dev/sg3");
	EXPECT_NE(lsi.lsid_hdl, nullptr);
	EXPECT_NE(lsi.lsid_target, nullptr);
	EXPECT_EQ(lsi.lsid_dprintf, record_trace);
	EXPECT_EQ(lsi.lsid_ddump, record_dump);
	EXPECT_TRUE(events.empty());
}

struct init_failure_case {
	const char *name;
	const char *path;
	std::vector<step> steps;
	int rc;
	std::vector<op> calls;
	std::string trace;
	bool target_kept; // lsid_target keeps its former value (else null)
};

TEST_F(Lsi, InitFailuresFollowTheTable)
{
	// When init fails there is no handle to release, so the script stops there; when open fails
	// the handle exists and must go back through fini.
	const init_failure_case cases[] = {
		{ "init fails", "/dev/sg3",
		    { { .call = op::init, .fail = true, .err = LIBSCSI_EVERSION } },
		    LSIRC_INIT_FAILED, { op::init },
		    "trace lsi_scsi_init: libscsi_init_failure: 2\n", true },
		{ "open fails", "/dev/sg7",
		    { { .call = op::init }, { .call = op::open, .fail = true },
			{ .call = op::fini } },
		    LSIRC_TARGET_OPEN_FAILED, { op::init, op::open, op::fini },
		    "trace lsi_scsi_init: Error opening libscsi target: /dev/sg7\n", false },
		{ "open of no path fails", nullptr,
		    { { .call = op::init }, { .call = op::open, .fail = true },
			{ .call = op::fini } },
		    LSIRC_TARGET_OPEN_FAILED, { op::init, op::open, op::fini },
		    "trace lsi_scsi_init: Error opening libscsi target: (null)\n", false },
	};
	// A made-up address that is compared but not dereferenced; it separates a target field left
	// alone from one set to null.
	libscsi_target_t *former = reinterpret_cast<libscsi_target_t *>(0x5555);
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		events.clear();
		// Clearing the whole struct also drops the hooks, so they are set again below for every
		// row.
		lsi = lsi_data_t{};
		lsi.lsid_target = former;
		set_hooks();
		scsi_standin::expect(c.steps);
		EXPECT_EQ(lsi_scsi_init(&lsi, c.path), c.rc);
		EXPECT_EQ(rec().calls, c.calls);
		EXPECT_EQ(events, std::vector<std::string>{ c.trace });
		EXPECT_EQ(lsi.lsid_hdl, nullptr);
		EXPECT_EQ(lsi.lsid_target, c.target_kept ? former : nullptr);
		EXPECT_EQ(scsi_standin::leftover(), "");

		// Nothing is open, so finalising releases nothing.
		if (!c.target_kept) {
			scsi_standin::expect({});
			lsi_scsi_fini(&lsi);
			EXPECT_TRUE(rec().calls.empty());
		}
	}
}

TEST_F(Lsi, FiniClosesTheTargetBeforeTheHandleAndKeepsTheFields)
{
	open_context();
	set_hooks();
	lsi_data_t before = lsi;
	scsi_standin::expect({ { .call = op::close }, { .call = op::fini } });
	lsi_scsi_fini(&lsi);
	EXPECT_EQ(rec().calls, (std::vector<op>{ op::close, op::fini }));
	EXPECT_EQ(lsi.lsid_hdl, before.lsid_hdl);
	EXPECT_EQ(lsi.lsid_target, before.lsid_target);
	EXPECT_TRUE(events.empty());
}

TEST_F(Lsi, FiniOfNoContextOrAnIdleOneReleasesNothing)
{
	scsi_standin::expect({});
	lsi_scsi_fini(nullptr);
	lsi_scsi_fini(&lsi);
	EXPECT_TRUE(rec().calls.empty());
}

TEST_F(Lsi, ClosedContextReopensAndAFailedInitKeepsTheOldTarget)
{
	open_context();
	libscsi_target_t *old_target = lsi.lsid_target;
	// One script covers four calls in a row: fini, init, fini and an init that fails.
	scsi_standin::expect({ { .call = op::close }, { .call = op::fini }, { .call = op::init },
	    { .call = op::open }, { .call = op::close }, { .call = op::fini },
	    { .call = op::init, .fail = true } });
	lsi_scsi_fini(&lsi);
	ASSERT_EQ(lsi_scsi_init(&lsi, "/dev/sg3"), 0); // Closed -> Ready
	lsi_scsi_fini(&lsi);
	EXPECT_EQ(lsi_scsi_init(&lsi, "/dev/sg3"), LSIRC_INIT_FAILED);
	EXPECT_EQ(lsi.lsid_hdl, nullptr);
	EXPECT_EQ(lsi.lsid_target, old_target);
}

TEST_F(Lsi, HooksAreStoredWithoutTestsAndCanBeCleared)
{
	// Each call replaces both hooks; a null argument clears that hook and does not mean leave it
	// as it is.
	lsi_set_debug_funcs(&lsi, record_trace, nullptr);
	EXPECT_EQ(lsi.lsid_dprintf, record_trace);
	EXPECT_EQ(lsi.lsid_ddump, nullptr);
	lsi_set_debug_funcs(&lsi, nullptr, record_dump);
	EXPECT_EQ(lsi.lsid_dprintf, nullptr);
	EXPECT_EQ(lsi.lsid_ddump, record_dump);
	// The library's own printers install without a conversion.
	lsi_set_debug_funcs(&lsi, ssd_dprintf_impl, ssd_dump);
	EXPECT_EQ(lsi.lsid_dprintf, &ssd_dprintf_impl);
	EXPECT_EQ(lsi.lsid_ddump, &ssd_dump);
}

} // namespace
