// SPDX-License-Identifier: MIT
// Soak: many open-query-close cycles through t10.so on emulated drives, and
// many queries on one handle, leave the process's descriptors, mappings,
// heap and resident memory where they were.
//
// SSD_SOAK_CYCLES and SSD_SOAK_QUERIES set the counts (CI: 2,000 cycles and
// 100,000 queries; bench/run: 100,000 and 1,000,000).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <malloc.h>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "libssd.h"
#include "libssd_lsi.h"
#include "plugin_dir_shim.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer keeps freed blocks in quarantine and serves malloc itself:
// resident memory grows and glibc's heap figures stay empty by design there,
// and its allocator maps and merges regions of its own as it goes.
constexpr bool counts_memory = false;
constexpr size_t maps_slack = 16;
#else
constexpr bool counts_memory = true;
constexpr size_t maps_slack = 0;
#endif

size_t count_from_env(const char *name, size_t fallback)
{
	const char *text = std::getenv(name);
	if (text == nullptr || *text == '\0')
		return fallback;
	return static_cast<size_t>(std::strtoull(text, nullptr, 10));
}

struct usage {
	size_t fds = 0;	   // entries of /proc/self/fd
	size_t maps = 0;   // lines of /proc/self/maps
	size_t rss_kb = 0; // resident set
	size_t heap = 0;   // bytes glibc's malloc has handed out and not had back
};

usage usage_now()
{
	usage u;
	if (DIR *d = opendir("/proc/self/fd")) {
		while (const dirent *e = readdir(d))
			u.fds += e->d_name[0] != '.';
		closedir(d);
	}
	if (FILE *f = std::fopen("/proc/self/maps", "r")) {
		for (int c; (c = std::fgetc(f)) != EOF;)
			u.maps += c == '\n';
		std::fclose(f);
	}
	if (FILE *f = std::fopen("/proc/self/statm", "r")) {
		unsigned long size = 0, resident = 0;
		if (std::fscanf(f, "%lu %lu", &size, &resident) == 2)
			u.rss_kb = resident * static_cast<size_t>(sysconf(_SC_PAGESIZE)) / 1024;
		std::fclose(f);
	}
	const struct mallinfo2 mi = mallinfo2();
	u.heap = mi.uordblks + mi.hblkhd;
	return u;
}

// What may move without anything leaking: a few pages of heap layout.
constexpr size_t rss_slack_kb = 256;
constexpr size_t heap_slack = 4096;

void expect_no_growth(const usage &before, const usage &after, size_t rounds)
{
	SCOPED_TRACE(std::to_string(rounds) + " rounds");
	EXPECT_LE(after.fds, before.fds) << "open descriptors";
	// Mappings left behind by each cycle would add up over the run.
	EXPECT_LE(after.maps, before.maps + maps_slack) << "mappings";
	if (!counts_memory)
		return;
	EXPECT_LE(after.heap, before.heap + heap_slack)
	    << "heap in use grew from " << before.heap << " to " << after.heap << " bytes";
	EXPECT_LE(after.rss_kb, before.rss_kb + rss_slack_kb)
	    << "resident memory grew from " << before.rss_kb << " to " << after.rss_kb << " KiB";
}

struct drive_case {
	const char *file;
	int open_rc;	  // ssd_open's code
	int endurance_rc; // ssd_get_endurance's code on the open handle
	unsigned percent; // its answer when that is 0
};

// Answers, failed opens and failed queries, so that every path is soaked.
const drive_case drives[] = {
	{ "ssd-used-3.txt", 0, 0, 3 },
	{ "ssd-used-100.txt", 0, 0, 100 },
	{ "ssd-reports-255.txt", 0, 0, 100 },
	{ "hdd.txt", SSDRC_NOT_SUPPORTED, 0, 0 },
	{ "ssd-malformed.txt", 0, LSIRC_VALIDATION_FAILED, 0 },
};

std::string drive_path(const char *file)
{
	return std::string(SSD_EXAMPLE_DRIVES "/") + file;
}

class Soak : public ::testing::Test {
protected:
	// The plug-in directory is the one t10.so was built into.
	void SetUp() override { plugin_shim_set_dir(SSD_T10_DIR); }
	void TearDown() override { plugin_shim_set_dir(nullptr); }
};

// One open, both queries and a close; false (with a failure recorded) when
// an answer differs from the drive's.
bool cycle(const drive_case &d, const std::string &path)
{
	int err = -1;
	void *hdl = ssd_open("NONAME  ", "STD SSD 960G    ", path.c_str(), &err);
	if (err != d.open_rc || (hdl != nullptr) != (d.open_rc == 0)) {
		ADD_FAILURE() << d.file << ": ssd_open gave " << err;
		ssd_close(hdl);
		return false;
	}
	if (hdl == nullptr)
		return true;
	uint_t percent = 0;
	int rc = ssd_get_endurance(hdl, &percent);
	char *use_case = nullptr;
	int use_rc = ssd_get_ssd_use_case(hdl, &use_case);
	ssd_close(hdl);
	if (rc != d.endurance_rc || (rc == 0 && percent != d.percent) ||
	    use_rc != SSDRC_PLUGIN_METH_NOT_FOUND) {
		ADD_FAILURE() << d.file << ": endurance " << rc << " (" << percent << "), use case "
			      << use_rc;
		std::free(use_case);
		return false;
	}
	return true;
}

TEST_F(Soak, OpenQueryCloseCyclesLeaveTheProcessAsTheyFoundIt)
{
	const size_t cycles = count_from_env("SSD_SOAK_CYCLES", 2000);
	const size_t n = std::size(drives);
	std::string paths[std::size(drives)];
	for (size_t i = 0; i < n; i++)
		paths[i] = drive_path(drives[i].file);

	// Warm-up: the loader's and the allocator's first-use growth.
	for (size_t i = 0; i < 20 * n; i++)
		ASSERT_TRUE(cycle(drives[i % n], paths[i % n]));
	const usage before = usage_now();
	for (size_t i = 0; i < cycles; i++)
		ASSERT_TRUE(cycle(drives[i % n], paths[i % n])) << "cycle " << i;
	expect_no_growth(before, usage_now(), cycles);
}

TEST_F(Soak, ManyQueriesOnOneHandleLeaveTheProcessAsTheyFoundIt)
{
	const size_t queries = count_from_env("SSD_SOAK_QUERIES", 100000);
	int err = -1;
	void *hdl = ssd_open("NONAME  ", "STD SSD 960G    ", drive_path("ssd-used-3.txt").c_str(),
	    &err);
	ASSERT_NE(hdl, nullptr) << "ssd_open gave " << err;

	uint_t percent = 0;
	for (int i = 0; i < 1000; i++)
		ASSERT_EQ(ssd_get_endurance(hdl, &percent), 0);
	const usage before = usage_now();
	for (size_t i = 0; i < queries; i++) {
		percent = 0;
		int rc = ssd_get_endurance(hdl, &percent);
		if (rc != 0 || percent != 3) {
			ADD_FAILURE() << "query " << i << ": " << rc << " (" << percent << ")";
			break;
		}
	}
	expect_no_growth(before, usage_now(), queries);
	ssd_close(hdl);
}

} // namespace
