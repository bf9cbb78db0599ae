// SPDX-License-Identifier: MIT
// The end-to-end tests' plug-in directory and run of the built tool.
#include "tool_e2e.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace fs = std::filesystem;

// Gives the test process its own plug-in directory of links, named by process ID so that parallel
// processes do not collide; run() points the tool at it.
void ToolEndToEnd::SetUp()
{
	plugins_ = fs::path(::testing::TempDir()) / ("ssd-health-e2e-" + std::to_string(getpid()));
	fs::create_directories(plugins_);
	fs::create_symlink(SSD_T10_PLUGIN, plugins_ / "t10.so");
	fs::create_symlink(SSD_EXAMPLE_PLUGIN, plugins_ / "example-_demo-ssd-1000---.so");
}

void ToolEndToEnd::TearDown()
{
	// Removes the links themselves; the built plug-ins they point to stay.
	fs::remove_all(plugins_);
}

run_result ToolEndToEnd::run(const std::string &args) const
{
	std::string cmd = "cd '" SSD_EXAMPLE_DRIVES "' && export SSD_PLUGIN_TRY_DIR='" +
	    plugins_.string() +
	    "' LD_PRELOAD='" SSD_PLUGIN_SHIM "' LD_AUDIT='" SSD_PLUGIN_SHIM
	    "' ASAN_OPTIONS=verify_asan_link_order=0:$ASAN_OPTIONS && '" SSD_HEALTH "' " +
	    args;
	FILE *p = popen(cmd.c_str(), "r");
	EXPECT_NE(p, nullptr);
	std::string out;
	char chunk[4096];
	size_t n;
	while (p != nullptr && (n = fread(chunk, 1, sizeof chunk, p)) > 0)
		out.append(chunk, n);
	int status = p != nullptr ? pclose(p) : -1;
	// A failed popen() leaves status -1, which WIFEXITED rejects, so the caller sees -1 rather
	// than an exit code.
	return { WIFEXITED(status) ? WEXITSTATUS(status) : -1, out };
}
