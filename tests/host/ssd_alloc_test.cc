// SPDX-License-Identifier: MIT
// Every allocation the host, the registry and the queries make can fail:
// each entry point runs with its 1st, 2nd, ... allocation failing until a
// run needs no failure, and each failed run must report it, leave its
// outputs as documented, leak nothing and leave no plug-in initialised.
#include "libssd.h"
#include "libssd_lsi.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture.h"
#include "failalloc.h"
#include "fixture_events.h"
#include "plugin_fixture.h"

using ssd_test::installed;
using ssd_test::PluginDirTest;

namespace {

const void *const libssd_symbol = reinterpret_cast<const void *>(&ssd_open);

// Runs @attempt(n) for n = 1, 2, ...; @attempt arms the nth failure around
// its call and checks the outcome. Returns the first n whose run needed no
// failure, that is the number of allocation sites plus one.
template <typename F>
unsigned sweep(F attempt)
{
	for (unsigned n = 1; n <= 64; n++) {
		SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
		bool fired = attempt(n);
		EXPECT_EQ(failalloc_live(), 0u) << "blocks leaked";
		if (!fired)
			return n;
	}
	ADD_FAILURE() << "the call never succeeded";
	return 0;
}

size_t count_prefix(const std::vector<std::string> &events, const std::string &prefix)
{
	return static_cast<size_t>(std::count_if(events.begin(), events.end(),
	    [&](const std::string &e) { return e.rfind(prefix, 0) == 0; }));
}

struct open_config {
	const char *name;
	std::vector<installed> files;
	const char *vendor;
	const char *product;
	unsigned sites; // allocations of one successful open
};

// The handle; per attempt its file name; per method a plug-in registers:
// record, name copy, output-name copy.
const open_config open_configs[] = {
	{ "GenericOnly", { { "t10.so", "ok_c" } }, nullptr, nullptr, 1 + 1 + 6 },
	{ "VendorAloneAndTwoName",
	    { { "big-disk.so", "ok_a" }, { "big-disk_fast-ssd-200.so", "ok_b" } }, "Big Disk",
	    "Fast SSD 200", 1 + 1 + 6 + 1 + 6 },
	{ "VendorAloneAndGeneric", { { "big-disk.so", "ok_a" }, { "t10.so", "ok_c" } }, "Big Disk",
	    "Fast SSD 200", 1 + 1 + 6 + 1 + 1 + 6 },
	{ "NullProduct", { { "big-disk.so", "ok_a" } }, "Big Disk", nullptr, 1 + 1 + 6 },
	{ "NullPath", { { "t10.so", "ok_c" } }, nullptr, nullptr, 0 },
};

using AllocFailure = PluginDirTest;

TEST_F(AllocFailure, OpenReportsNoMemoryAndReleasesEverything)
{
	for (const auto &c : open_configs) {
		SCOPED_TRACE(c.name);
		TearDown();
		SetUp();
		install(c.files);
		const char *path = c.sites == 0 ? nullptr : "/dev/sdq";
		unsigned done = sweep([&](unsigned n) {
			fixture_reset();
			int err = -12345;
			failalloc_arm(n, libssd_symbol);
			void *hdl = ssd_open(c.vendor, c.product, path, &err);
			failalloc_disarm();
			bool fired = failalloc_fired() != 0;
			if (fired) {
				EXPECT_EQ(hdl, nullptr);
				EXPECT_EQ(err, SSDRC_NO_MEMORY);
			} else if (path != nullptr) {
				EXPECT_NE(hdl, nullptr);
				EXPECT_EQ(err, 0);
			} else {
				EXPECT_EQ(err, SSDRC_INVALID_PATH);
			}
			ssd_close(hdl);
			EXPECT_EQ(fixture_live(), 0) << "a plug-in was left initialised";
			auto ev = events();
			EXPECT_EQ(count_prefix(ev, "load "), count_prefix(ev, "unload "));
			return fired;
		});
		EXPECT_EQ(done, c.sites + 1);
	}
}

TEST_F(AllocFailure, SupportTestAnswersFalse)
{
	install("big-disk_fast-ssd-200.so", "ok_b");
	unsigned done = sweep([](unsigned n) {
		failalloc_arm(n, libssd_symbol);
		boolean_t answer = ssd_is_supported("Big Disk", "Fast SSD 200");
		failalloc_disarm();
		bool fired = failalloc_fired() != 0;
		EXPECT_EQ(answer, fired ? B_FALSE : B_TRUE);
		return fired;
	});
	EXPECT_EQ(done, 2u); // the file name is the one allocation
	EXPECT_TRUE(events().empty());
}

int method(void *, nvlist_t *, nvlist_t **)
{
	return 0;
}

TEST_F(AllocFailure, RegistrationLeavesTheListAndTheInputsAlone)
{
	ssd_t hdl{};
	ASSERT_EQ(ssd_method_register(&hdl, "old", nullptr, "o", DATA_TYPE_INT32, method), 0);
	ssd_method_t *old = hdl.ssd_api_funcs;
	unsigned done = sweep([&](unsigned n) {
		nvlist_t *inputs = nullptr;
		EXPECT_EQ(nvlist_alloc(&inputs, NV_UNIQUE_NAME, 0), 0);
		failalloc_arm(n, libssd_symbol);
		int rc = ssd_method_register(&hdl, "new", inputs, "o", DATA_TYPE_INT32, method);
		failalloc_disarm();
		bool fired = failalloc_fired() != 0;
		if (fired) {
			EXPECT_EQ(rc, SSDRC_NO_MEMORY);
			EXPECT_EQ(hdl.ssd_api_funcs, old);
			nvlist_free(inputs); // still the caller's
		} else {
			EXPECT_EQ(rc, 0);
			EXPECT_EQ(hdl.ssd_api_funcs->sm_inputs, inputs);
			EXPECT_EQ(hdl.ssd_api_funcs->sm_next, old);
			ssd_method_free_all(&hdl);
		}
		return fired;
	});
	EXPECT_EQ(done, 4u);
}

using AllocFailureQuery = ssd_test::QueryTest;

TEST_F(AllocFailureQuery, UseCaseOutIsNullWhenTheCopyFails)
{
	unsigned done = sweep([&](unsigned n) {
		char *use_case = nullptr;
		char sentinel[] = "x";
		use_case = sentinel;
		failalloc_arm(n, libssd_symbol);
		int rc = ssd_get_ssd_use_case(hdl, &use_case);
		failalloc_disarm();
		bool fired = failalloc_fired() != 0;
		if (fired) {
			EXPECT_EQ(rc, SSDRC_NO_MEMORY);
			EXPECT_EQ(use_case, nullptr);
		} else {
			EXPECT_EQ(rc, 0);
			EXPECT_NE(use_case, sentinel);
			EXPECT_STREQ(use_case, "mixed-use");
			free(use_case);
		}
		return fired;
	});
	EXPECT_EQ(done, 2u);
}

TEST_F(AllocFailureQuery, EnduranceAllocatesNothing)
{
	fixture_endurance_answer()->number = 33;
	unsigned done = sweep([&](unsigned n) {
		uint_t endurance = 0;
		failalloc_arm(n, libssd_symbol);
		int rc = ssd_get_endurance(hdl, &endurance);
		failalloc_disarm();
		EXPECT_EQ(rc, 0);
		EXPECT_EQ(endurance, 33u);
		return failalloc_fired() != 0;
	});
	EXPECT_EQ(done, 1u);
}

TEST(AllocFailureLabel, LabelIsNullWhenTheCopyFails)
{
	// The optimiser may turn the copy into a tail call, which leaves the
	// allocation's return address in this test program rather than in the
	// library: watch both, and exactly one of them sees the one allocation.
	const void *const watches[] = { libssd_symbol, reinterpret_cast<const void *>(&method) };
	int fired = 0;
	for (const void *watch : watches) {
		failalloc_arm(1, watch);
		char *label = ssd_calculate_use_case(30);
		failalloc_disarm();
		if (failalloc_fired()) {
			fired++;
			EXPECT_EQ(label, nullptr);
		}
		free(label);
		EXPECT_EQ(failalloc_live(), 0u);
	}
	EXPECT_EQ(fired, 1);

	failalloc_arm(2, libssd_symbol);
	char *label = ssd_calculate_use_case(30);
	failalloc_disarm();
	EXPECT_FALSE(failalloc_fired());
	EXPECT_STREQ(label, "write-intensive");
	free(label);
}

// A trace longer than the stack buffer is formatted into an allocation;
// when that fails, the part that fits is written, still escaped.
TEST(AllocFailureTrace, ALongTraceWithoutMemoryWritesThePartThatFits)
{
	const std::string head(500, 'a');
	const std::string line = head + "\x1b" + std::string(100, 'b') + "\n";
	ssd_set_debug(B_TRUE);
	failalloc_arm(1, libssd_symbol);
	std::string out = ssd_test::capture_stdout([&] { ssd_dprintf("%s", line.c_str()); });
	failalloc_disarm();
	EXPECT_TRUE(failalloc_fired());
	EXPECT_EQ(out, head + "\\x1b" + std::string(511 - 501, 'b'));

	out = ssd_test::capture_stdout([&] { ssd_dprintf("%s", line.c_str()); });
	ssd_set_debug(B_FALSE);
	EXPECT_EQ(out, head + "\\x1b" + std::string(100, 'b') + "\n");
	EXPECT_EQ(failalloc_live(), 0u);
}

// The generic plug-in on an ATA drive it serves from its drive table's
// attribute and use case: each of its own allocations (its state, the
// table's result and file names, the SMART sector, the use-case label) can
// fail, and each failure is reported as no memory, leaking nothing.
TEST_F(PluginDirTest, GenericPluginAtaPathSurvivesEachFailedAllocation)
{
	std::filesystem::create_symlink(SSD_T10_TABLES_PLUGIN,
	    std::filesystem::path(dir_) / "t10.so");
	const std::string drive = dir_ + "/drive.txt";
	std::ofstream(drive) << "ata-model \"TEST SSD LABEL 1\"\nata-smart-attributes\n"
				"177 0x13 080 080 000 12\n";
	// Kept loaded, so that the open finds this very object.
	void *t10 = dlopen(SSD_T10_TABLES_PLUGIN, RTLD_NOW | RTLD_LOCAL);
	ASSERT_NE(t10, nullptr) << dlerror();
	const void *t10_symbol = dlsym(t10, "ssd_initialize");
	ASSERT_NE(t10_symbol, nullptr);
	const auto no_memory = [](int rc) {
		return rc == SSDRC_NO_MEMORY || rc == LSIRC_NO_MEMORY;
	};

	unsigned done = sweep([&](unsigned n) {
		failalloc_arm(n, t10_symbol);
		int err = -1, endurance_rc = -1, use_case_rc = -1;
		uint_t endurance = 0;
		char *use_case = nullptr;
		void *hdl = ssd_open("ATA     ", "TEST SSD LABEL 1", drive.c_str(), &err);
		if (hdl != nullptr) {
			endurance_rc = ssd_get_endurance(hdl, &endurance);
			use_case_rc = ssd_get_ssd_use_case(hdl, &use_case);
			ssd_close(hdl);
		}
		failalloc_disarm();
		bool fired = failalloc_fired() != 0;
		if (!fired) {
			EXPECT_EQ(err, 0);
			EXPECT_EQ(endurance_rc, 0);
			EXPECT_EQ(endurance, 20u);
			EXPECT_EQ(use_case_rc, 0);
			EXPECT_STREQ(use_case, "mixed-use");
		} else if (hdl == nullptr) {
			EXPECT_TRUE(no_memory(err)) << err;
		} else {
			EXPECT_TRUE(no_memory(endurance_rc) || no_memory(use_case_rc))
			    << endurance_rc << " " << use_case_rc;
		}
		free(use_case);
		return fired;
	});
	EXPECT_GT(done, 4u);
	dlclose(t10);
}

// The listing's report of the generic plug-in on an ATA drive it serves and
// on one it declines: each of its own allocations can fail, and each
// failure is reported as no memory (never as a listing that says the drive
// failed), leaking nothing.
TEST_F(PluginDirTest, GenericPluginTableReportSurvivesEachFailedAllocation)
{
	void *t10 = dlopen(SSD_T10_TABLES_PLUGIN, RTLD_NOW | RTLD_LOCAL);
	ASSERT_NE(t10, nullptr) << dlerror();
	using report_f = int(const char *, nvlist_t **);
	auto *report = reinterpret_cast<report_f *>(dlsym(t10, "t10_drive_table_report"));
	ASSERT_NE(report, nullptr);
	const auto no_memory = [](int rc) {
		return rc == SSDRC_NO_MEMORY || rc == LSIRC_NO_MEMORY;
	};
	const struct {
		const char *name;
		const char *description;
		const char *source;   // "endurance-source" of the report
		const char *use_case; // "drive-table-use-case"
	} drives[] = {
		{ "served",
		    "ata-model \"TEST SSD LABEL 1\"\nata-smart-attributes\n"
		    "177 0x13 080 080 000 12\n",
		    "attribute 177", "mixed-use" },
		{ "declined", "ata-model \"OTHER SSD\"\nata-smart-attributes\n177 80 80 0 0\n",
		    "none, the drive is not served", "" },
	};
	for (const auto &d : drives) {
		SCOPED_TRACE(d.name);
		const std::string drive = dir_ + "/drive.txt";
		std::ofstream(drive) << d.description;
		unsigned done = sweep([&](unsigned n) {
			failalloc_arm(n, reinterpret_cast<const void *>(report));
			nvlist_t *out = nullptr;
			const int rc = report(drive.c_str(), &out);
			failalloc_disarm();
			const bool fired = failalloc_fired() != 0;
			char *source = nullptr, *use_case = nullptr;
			if (rc == 0) {
				EXPECT_EQ(nvlist_lookup_string(out, "endurance-source", &source),
				    0);
				EXPECT_EQ(
				    nvlist_lookup_string(out, "drive-table-use-case", &use_case),
				    0);
			}
			if (!fired) {
				EXPECT_EQ(rc, 0);
				EXPECT_STREQ(source, d.source);
				EXPECT_STREQ(use_case, d.use_case);
			} else {
				EXPECT_TRUE(no_memory(rc))
				    << rc << " " << (source != nullptr ? source : "");
			}
			nvlist_free(out);
			return fired;
		});
		EXPECT_GT(done, 3u);
	}
	dlclose(t10);
}

} // namespace
