// SPDX-License-Identifier: MIT
// A per-test plug-in directory: fixtures installed under the names the host
// looks for, the shim pointed at it, the fixture log cleared.
#ifndef SSD_TEST_PLUGIN_FIXTURE_H
#define SSD_TEST_PLUGIN_FIXTURE_H

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ssd_test {

// One fixture to install: the file name the host looks for (such as
// "big-disk.so") and the fixture object's name (such as "ok_a").
struct installed {
	const char *file;
	const char *fixture;
};

class PluginDirTest : public ::testing::Test {
protected:
	void SetUp() override;
	void TearDown() override;

	// Links the fixture into the per-test directory under @file.
	void install(const char *file, const char *fixture);
	void install(const std::vector<installed> &files);

	// What the shim recorded, and the fixture log, one entry per event.
	static std::vector<std::string> asked();
	static std::vector<std::string> events();

	std::string dir_;
};

// A handle open on "/dev/sdq" and served by the "answers" fixture as the
// generic plug-in, with the fixture's answers and log reset after the open.
class QueryTest : public PluginDirTest {
protected:
	void SetUp() override;
	void TearDown() override;

	void *hdl = nullptr;
};

// The built-in path of @file: SSD_PLUGIN_DIR "/" @file.
std::string builtin_path(const std::string &file);

// Expands "stat big-disk.so" to "stat <plug-in dir>/big-disk.so".
std::vector<std::string> builtin_records(const std::vector<std::string> &short_form);

} // namespace ssd_test

#endif
