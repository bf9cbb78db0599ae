// SPDX-License-Identifier: MIT
// ssd-health's atomic replacement of its output file, and the listing of
// plug-in file names.
#include "listing.h"
#include "output_file.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string, so a missing target fails the comparisons
// below instead of passing them.
std::string slurp(const fs::path &p)
{
	std::ifstream in(p);
	std::stringstream s;
	s << in.rdbuf();
	return s.str();
}

// Gives each test a fresh directory holding one file with known text, so that a replaced file can
// be told from an untouched one.
class ToolOutputFile : public ::testing::Test {
protected:
	void SetUp() override
	{
		// The process id keeps concurrent runs apart; remove_all() then clears what an earlier
		// process with the same id may have left.
		dir_ = fs::path(::testing::TempDir()) / ("ssd-health-out-" + std::to_string(getpid()));
		fs::remove_all(dir_);
		fs::create_directories(dir_);
		file_ = dir_ / "ssd.prom";
		// The unnamed stream is destroyed at the end of this statement, so the text is flushed and
		// closed before the test body runs.
		std::ofstream(file_) << "old contents\n";
	}
	void TearDown() override { fs::remove_all(dir_); }
	// Only the target remains: no temporary file is left behind.
	void expect_only_the_file() const
	{
		size_t entries = 0;
		for (const auto &e : fs::directory_iterator(dir_)) {
			EXPECT_EQ(e.path(), file_);
			entries++;
		}
		// The loop checks nothing in an empty directory; the count also catches a target that has
		// vanished.
		EXPECT_EQ(entries, 1u);
	}
	fs::path dir_, file_;
};

TEST_F(ToolOutputFile, ReplacesTheFileReadableByOthers)
{
	std::string error;
	// The umask belongs to the whole process: a known one makes the expected 0644 independent of
	// the environment, and the old one is put back before an assertion can leave the test.
	const mode_t old = umask(022);
	const bool ok = ssd_health::replace_file(file_.string(), "new\n", error);
	umask(old);
	ASSERT_TRUE(ok) << error;
	EXPECT_EQ(slurp(file_), "new\n");
	struct stat st;
	ASSERT_EQ(stat(file_.c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 0777, 0644u);
	expect_only_the_file();
}

TEST_F(ToolOutputFile, AFailedWriteLeavesTheOldFileWhole)
{
	// A file size limit stands in for a full disk: write() fails with EFBIG.
	const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
	struct rlimit old_limit;
	ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
	struct rlimit limit = old_limit;
	// Only the soft limit drops, so the process may raise it again without privileges. The 4096
	// bytes written below cannot fit in 8.
	limit.rlim_cur = 8;
	ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
	std::string error;
	const bool ok = ssd_health::replace_file(file_.string(), std::string(4096, 'x'), error);
	// Restored before the checks, because the limit would also cut short files the test framework
	// writes.
	setrlimit(RLIMIT_FSIZE, &old_limit);
	std::signal(SIGXFSZ, old_handler);

	EXPECT_FALSE(ok);
	EXPECT_NE(error.find("File too large"), std::string::npos) << error;
	EXPECT_EQ(slurp(file_), "old contents\n");
	expect_only_the_file();
}

TEST_F(ToolOutputFile, AMissingDirectoryIsReported)
{
	std::string error;
	EXPECT_FALSE(ssd_health::replace_file((dir_ / "none" / "f.prom").string(), "x", error));
	EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
	// A path ending in a slash names no file to replace; the target beside it must stay as it was.
	EXPECT_FALSE(ssd_health::replace_file(dir_.string() + "/", "x", error));
	EXPECT_EQ(slurp(file_), "old contents\n");
}

// Spaces become hyphens one for one, padding included: "EXAMPLE " gives "example-". A slash in
// either field leaves t10.so alone, even when the vendor itself is usable, as with "A" and "../P".
TEST(ToolListing, PluginFileNamesFoldAsTheLibraryDoes)
{
	using names = std::vector<std::string>;
	const struct {
		const char *vendor, *product;
		names want;
	} cases[] = {
		{"EXAMPLE ", "DEMO SSD 1000   ", {"example-.so", "example-_demo-ssd-1000---.so", "t10.so"}},
		{"Big Disk", "Fast SSD 200", {"big-disk.so", "big-disk_fast-ssd-200.so", "t10.so"}},
		// Only ASCII letters fold: "I" never becomes a dotless i.
		{"INTEL", "\xc4\xb0X", {"intel.so", "intel_\xc4\xb0x.so", "t10.so"}},
		{"A/B", "P", {"t10.so"}},
		{"A", "../P", {"t10.so"}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.vendor);
		EXPECT_EQ(ssd_health::plugin_file_names(c.vendor, c.product), c.want);
	}
}

TEST(ToolListing, ShowsIdentityQuotedAndEachFileAsPresentOrMissing)
{
	// The first device has an identity but no serial, printed as "-"; the second has an error,
	// which is printed in place of identity and files.
	const ssd_health::listed_device devices[] = {
		{"/dev/sg0", std::nullopt, "ACME\x1b   ", "SSD 1           ", "1.0 ", std::nullopt,
		 {{"/p/acme?---.so", false}, {"/p/acme?----_ssd-1-----------.so", true}, {"/p/t10.so", true}}},
		{"/dev/sg9", "cannot open device: no", "", "", std::nullopt, std::nullopt, {}},
	};
	EXPECT_EQ(ssd_health::render_listing(devices),
R"(/dev/sg0
  vendor "ACME?   "  product "SSD 1           "  revision "1.0 "  serial -
  /p/acme?---.so                    missing
  /p/acme?----_ssd-1-----------.so  present
  /p/t10.so                         present
/dev/sg9
  cannot open device: no
)");
}

} // namespace
