// SPDX-License-Identifier: MIT
// A per-test plug-in directory for tests that load fixture plug-ins.
#include "plugin_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <unistd.h>

#include "fixture_events.h"
#include "libssd.h"
#include "plugin_dir_shim.h"

namespace fs = std::filesystem;

namespace ssd_test {

// Gives each test a fresh temporary directory, points the shim at it and links fixture objects
// into it under the names the host looks for. QueryTest builds on this by installing one plug-in
// and opening a handle before the test body runs. The remaining helpers turn the shim's records
// and the fixture log into string vectors that tests can compare.
void PluginDirTest::SetUp()
{
	std::string pattern = (fs::temp_directory_path() / "ssd-plugins-XXXXXX").string();
	ASSERT_NE(mkdtemp(pattern.data()), nullptr);
	// mkdtemp() has replaced the X characters in place, so pattern now holds the real directory
	// name.
	dir_ = pattern;
	fixture_reset();
	plugin_shim_set_dir(dir_.c_str());
}

void PluginDirTest::TearDown()
{
	plugin_shim_set_dir(nullptr);
	ssd_set_debug(B_FALSE);
	fs::remove_all(dir_);
}

void PluginDirTest::install(const char *file, const char *fixture)
{
	fs::create_symlink(fs::path(SSD_FIXTURE_DIR) / (std::string(fixture) + ".so"),
	    fs::path(dir_) / file);
}

void PluginDirTest::install(const std::vector<installed> &files)
{
	for (const auto &f : files)
		install(f.file, f.fixture);
	// Installing touched nothing the shim watches; start the record now.
	plugin_shim_set_dir(dir_.c_str());
}

void QueryTest::SetUp()
{
	PluginDirTest::SetUp();
	install("t10.so", "answers");
	// Starts non-zero so that the check for 0 proves ssd_open() stored a result.
	int err = -1;
	hdl = ssd_open(nullptr, nullptr, "/dev/sdq", &err);
	ASSERT_NE(hdl, nullptr);
	ASSERT_EQ(err, 0);
	fixture_reset();
}

void QueryTest::TearDown()
{
	// Closed before the base teardown, while the plug-in directory and its mapping still exist.
	ssd_close(hdl);
	PluginDirTest::TearDown();
}

std::string builtin_path(const std::string &file)
{
	return std::string(SSD_PLUGIN_DIR) + "/" + file;
}

std::vector<std::string> PluginDirTest::asked()
{
	std::vector<std::string> out;
	for (size_t i = 0; i < plugin_shim_count(); i++)
		out.emplace_back(plugin_shim_record(i));
	return out;
}

std::vector<std::string> PluginDirTest::events()
{
	std::vector<std::string> out;
	std::istringstream in(fixture_events());
	for (std::string line; std::getline(in, line);)
		out.push_back(line);
	return out;
}

std::vector<std::string> builtin_records(const std::vector<std::string> &short_form)
{
	std::vector<std::string> out;
	for (const auto &r : short_form) {
		// For "stat big-disk.so" space is 4, so "stat " is kept and the directory goes in before
		// "big-disk.so".
		auto space = r.find(' ');
		out.push_back(r.substr(0, space + 1) + SSD_PLUGIN_DIR + "/" + r.substr(space + 1));
	}
	return out;
}

} // namespace ssd_test
