// SPDX-License-Identifier: MIT
// ssd-health end to end, --debug: the traces on standard error and those
// the man page quotes.
#include "tool_e2e.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

namespace {

TEST_F(ToolEndToEnd, DebugTracesGoToStandardErrorWithEveryCommandOfADrive)
{
	const fs::path trace = plugins_ / "trace";
	run_result r = run("--debug --json ssd-used-3.txt 2>'" + trace.string() + "'");
	EXPECT_EQ(r.status, 0);
	const auto doc = nlohmann::json::parse(r.out); // throws on any trace line
	EXPECT_EQ(doc["devices"][0]["endurance_used_percent"], 3);

	std::ifstream in(trace);
	const std::string err((std::istreambuf_iterator<char>(in)),
	    std::istreambuf_iterator<char>());
	// INQUIRY, INQUIRY of the serial page from the tool, the plug-in files
	// it will try, LOG SENSE of page 0x00 and INQUIRY (for the drive table)
	// at open, LOG SENSE of 0x11 per query.
	const char *cdbs[] = {
		"0x00000000 12 00 00 00 24 00                                ....$.\n",
		"0x00000000 12 01 80 01 00 00                                ......\n",
		"ssd-health: ssd-used-3.txt: plug-in file " SSD_PLUGIN_DIR "/noname--.so missing\n",
		"ssd-health: ssd-used-3.txt: plug-in file " SSD_PLUGIN_DIR
		"/noname--_std-ssd-960g----.so missing\n",
		"ssd-health: ssd-used-3.txt: plug-in file " SSD_PLUGIN_DIR "/t10.so present\n",
		"0x00000000 4D 00 40 00 00 00 00 FF-FB 00                    M.@.......\n",
		"t10_scsi_identify: cdb\n0x00000000 12 00 00 00 24 00                                ....$.\n",
		"0x00000000 4D 00 51 00 00 00 00 FF-FB 00                    M.Q.......\n",
	};
	size_t at = 0;
	for (const char *cdb : cdbs) {
		size_t found = err.find(cdb, at);
		ASSERT_NE(found, std::string::npos) << cdb << "in order, in:\n" << err;
		at = found + 1;
	}
	size_t commands = 0;
	for (size_t p = 0; (p = err.find(": cdb\n", p)) != std::string::npos; p++)
		commands++;
	EXPECT_EQ(commands, 5u) << err;
	EXPECT_NE(err.find("served through the Solid State Media log page 0x11\n"),
	    std::string::npos)
	    << err;
}

// Each trace ssd-health(1) quotes for the path that answered is one that a
// run prints, whole: a drive with the Solid State Media page, SATA drives
// answered by the Device Statistics, by an attribute alone, and by the
// Device Statistics with an attribute to fall back on.
TEST_F(ToolEndToEnd, TheManPageQuotesTheTracesThatRunsPrint)
{
	std::ifstream man(SSD_HEALTH_MAN_PAGE);
	std::string page((std::istreambuf_iterator<char>(man)), std::istreambuf_iterator<char>());
	std::replace(page.begin(), page.end(), '\n', ' ');
	for (size_t at; (at = page.find("\\-")) != std::string::npos;)
		page.replace(at, 2, "-");

	const fs::path fallback = plugins_ / "fallback.txt";
	{
		std::ifstream in(std::string(SSD_EXAMPLE_DRIVES) + "/sata-ssd-used-7.txt");
		std::ofstream out(fallback);
		for (std::string line; std::getline(in, line);)
			out << (line.starts_with("ata-model ") ? "ata-model \"TEST SSD STATS 1\""
							       : line)
			    << "\n";
	}
	const run_result r = run("--debug ssd-used-3.txt sata-ssd-used-7.txt "
				 "sata-samsung-attribute-only.txt " +
	    fallback.string() + " 2>&1 >/dev/null");
	EXPECT_EQ(r.status, 0) << r.out;
	ASSERT_NE(r.out.find(": served through SCSI/ATA Translation: device-statistics, else "
			     "attribute 233\n"),
	    std::string::npos)
	    << r.out;

	size_t quoted = 0;
	for (size_t at = 0; (at = page.find("\"served through ", at)) != std::string::npos;
	     quoted++) {
		const size_t end = page.find('"', at + 1);
		ASSERT_NE(end, std::string::npos);
		const std::string trace = page.substr(at + 1, end - at - 1);
		at = end + 1;
		// The lead-in that the sources follow is not a trace of its own.
		if (trace.ends_with(": "))
			continue;
		SCOPED_TRACE(trace);
		EXPECT_NE(r.out.find(": " + trace + "\n"), std::string::npos) << r.out;
	}
	EXPECT_GE(quoted, 4u) << "the man page quotes the traces of every path";
}

} // namespace
