// SPDX-License-Identifier: MIT
// The generic plug-in's drive table: the line parser (every keyword, every
// error), matching by shell-style patterns, and reading the shipped file
// and a drop-in directory in order, later entries winning field by field,
// malformed lines reported with file and line.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "t10_table.h"

namespace fs = std::filesystem;

namespace {

struct line_row {
	const char *name;
	const char *line;
	int rc;
	const char *model, *firmware;	// null: none
	int attr;			// -1: no "wear"
	t10_ata_wear wear;
	int devstats;			// -1: not given
	const char *label;
	int dwpd_tenths;		// -1: no rating
	const char *err;
};

TEST(DriveTable, LinesParseOrSayWhyNot)
{
	const line_row rows[] = {
		{ "Blank", "   \t ", 0, nullptr, nullptr, -1, T10_ATA_WEAR_NONE, -1, nullptr, -1, "" },
		{ "Comment", "  # model X wear 1 raw", 0, nullptr, nullptr, -1, T10_ATA_WEAR_NONE, -1,
		  nullptr, -1, "" },
		{ "Wear", "model \"Samsung SSD 850 *\" wear 177 100-value  # 686 reports", 1,
		  "Samsung SSD 850 *", nullptr, 177, T10_ATA_WEAR_100_MINUS_VALUE, -1, nullptr, -1, "" },
		{ "RawWithFirmware", "model XA* firmware \"SF4*\" wear 202 raw", 1, "XA*", "SF4*", 202,
		  T10_ATA_WEAR_RAW, -1, nullptr, -1, "" },
		{ "SandForce", "model \"INTEL SSDSC2CT*A3\" device-statistics unreliable wear 233 100-value",
		  1, "INTEL SSDSC2CT*A3", nullptr, 233, T10_ATA_WEAR_100_MINUS_VALUE, 1, nullptr, -1, "" },
		{ "WearNone", "model X* wear none device-statistics reliable", 1, "X*", nullptr, 0,
		  T10_ATA_WEAR_NONE, 0, nullptr, -1, "" },
		{ "Label", "model X use-case mixed-use", 1, "X", nullptr, -1, T10_ATA_WEAR_NONE, -1,
		  "mixed-use", -1, "" },
		{ "DwpdTenths", "model X dwpd 0.3", 1, "X", nullptr, -1, T10_ATA_WEAR_NONE, -1, nullptr,
		  3, "" },
		{ "DwpdWhole", "model X dwpd 10", 1, "X", nullptr, -1, T10_ATA_WEAR_NONE, -1, nullptr,
		  100, "" },
		// "#" inside a pattern is no comment; a quoted pattern keeps its spaces
		{ "HashInWord", "model A#1 wear 9 raw", 1, "A#1", nullptr, 9, T10_ATA_WEAR_RAW, -1,
		  nullptr, -1, "" },
		{ "NoModel", "wear 177 100-value", -1, nullptr, nullptr, -1, T10_ATA_WEAR_NONE, -1,
		  nullptr, -1, "an entry starts with \"model PATTERN\"" },
		{ "ModelAlone", "model X", -1, nullptr, nullptr, -1, T10_ATA_WEAR_NONE, -1, nullptr, -1,
		  "the entry says nothing (wear, device-statistics, use-case or dwpd)" },
		{ "EmptyPattern", "model \"\" wear 1 raw", -1, nullptr, nullptr, -1, T10_ATA_WEAR_NONE,
		  -1, nullptr, -1, "\"model\" needs a pattern" },
		{ "OpenQuote", "model \"Samsung SSD wear 177 100-value", -1, nullptr, nullptr, -1,
		  T10_ATA_WEAR_NONE, -1, nullptr, -1,
		  "a quoted value is not closed, or a quote is misplaced" },
		{ "QuoteInWord", "model Sam\"sung wear 1 raw", -1, nullptr, nullptr, -1,
		  T10_ATA_WEAR_NONE, -1, nullptr, -1,
		  "a quoted value is not closed, or a quote is misplaced" },
		{ "UnknownKeyword", "model X rating 3", -1, nullptr, nullptr, -1, T10_ATA_WEAR_NONE, -1,
		  nullptr, -1, "unknown keyword \"rating\" (expected firmware, wear, "
		  "device-statistics, use-case or dwpd)" },
		{ "WearHow", "model X wear 177 percent", -1, nullptr, nullptr, -1, T10_ATA_WEAR_NONE,
		  -1, nullptr, -1, "\"wear 177\": how to read it, \"100-value\" or \"raw\"" },
		{ "WearId", "model X wear 256 raw", -1, nullptr, nullptr, -1, T10_ATA_WEAR_NONE, -1,
		  nullptr, -1, "\"wear\": an attribute ID 1 to 255, or \"none\"" },
		{ "WearIdZero", "model X wear 0 raw", -1, nullptr, nullptr, -1, T10_ATA_WEAR_NONE, -1,
		  nullptr, -1, "\"wear\": an attribute ID 1 to 255, or \"none\"" },
		{ "WearTwice", "model X wear 1 raw wear 2 raw", -1, nullptr, nullptr, -1,
		  T10_ATA_WEAR_NONE, -1, nullptr, -1, "\"wear\" is given twice" },
		{ "NoValue", "model X firmware", -1, nullptr, nullptr, -1, T10_ATA_WEAR_NONE, -1,
		  nullptr, -1, "\"firmware\" needs a value" },
		{ "DevstatsWord", "model X device-statistics bogus", -1, nullptr, nullptr, -1,
		  T10_ATA_WEAR_NONE, -1, nullptr, -1,
		  "\"device-statistics\": \"unreliable\" or \"reliable\"" },
		{ "OtherLabel", "model X use-case archive", -1, nullptr, nullptr, -1, T10_ATA_WEAR_NONE,
		  -1, nullptr, -1,
		  "\"use-case\": \"write-intensive\", \"mixed-use\" or \"read-intensive\"" },
		{ "LabelAndRating", "model X use-case mixed-use dwpd 1", -1, nullptr, nullptr, -1,
		  T10_ATA_WEAR_NONE, -1, nullptr, -1, "one of \"use-case\" and \"dwpd\", once" },
		{ "DwpdTwoDecimals", "model X dwpd 0.25", -1, nullptr, nullptr, -1, T10_ATA_WEAR_NONE,
		  -1, nullptr, -1,
		  "\"dwpd\": drive writes per day, 0 to 1000, at most one decimal (\"0.3\", \"3\")" },
		{ "DwpdNegative", "model X dwpd -1", -1, nullptr, nullptr, -1, T10_ATA_WEAR_NONE, -1,
		  nullptr, -1,
		  "\"dwpd\": drive writes per day, 0 to 1000, at most one decimal (\"0.3\", \"3\")" },
		{ "DwpdTooHigh", "model X dwpd 1000.1", -1, nullptr, nullptr, -1, T10_ATA_WEAR_NONE, -1,
		  nullptr, -1,
		  "\"dwpd\": drive writes per day, 0 to 1000, at most one decimal (\"0.3\", \"3\")" },
	};
	for (const auto &r : rows) {
		SCOPED_TRACE(r.name);
		std::string text = r.line;
		t10_table_entry e;
		char msg[160] = "";
		ASSERT_EQ(t10_table_parse_line(text.data(), &e, msg, sizeof msg), r.rc) << msg;
		EXPECT_STREQ(msg, r.err);
		if (r.rc != 1)
			continue;
		EXPECT_STREQ(e.model, r.model);
		EXPECT_STREQ(e.firmware, r.firmware);
		EXPECT_EQ(e.has_wear, r.attr >= 0);
		if (r.attr >= 0) {
			EXPECT_EQ(e.attr, r.attr);
			EXPECT_EQ(e.wear, r.wear);
		}
		EXPECT_EQ(e.has_devstats, r.devstats >= 0);
		EXPECT_EQ(e.devstats_unreliable, r.devstats == 1);
		EXPECT_EQ(e.has_use_case, r.label != nullptr || r.dwpd_tenths >= 0);
		EXPECT_STREQ(e.label, r.label);
		if (r.dwpd_tenths >= 0) {
			EXPECT_EQ(e.dwpd_tenths, r.dwpd_tenths);
		}
	}
}

// The rule after applying @lines in order to a drive.
t10_drive_rule rule_of(const std::vector<std::string> &lines, const char *model,
    const char *firmware, int *matched)
{
	t10_drive_rule rule = {};
	rule.dwpd_tenths = -1;
	*matched = 0;
	for (std::string text : lines) {
		t10_table_entry e;
		char msg[160];
		EXPECT_EQ(t10_table_parse_line(text.data(), &e, msg, sizeof msg), 1) << text;
		*matched += t10_table_apply(&e, model, firmware, &rule);
	}
	return rule;
}

TEST(DriveTable, PatternsMatchAndLaterEntriesWinFieldByField)
{
	int matched = 0;
	// shell-style patterns, case kept; the firmware pattern narrows
	struct row {
		const char *pattern;
		const char *model;
		bool match;
	} patterns[] = {
		{ "INTEL SSDSC2CT*A3", "INTEL SSDSC2CT120A3", true },
		{ "INTEL SSDSC2CT*A3", "INTEL SSDSC2CT120A300", false },
		{ "INTEL SSDSC2BW*A3*", "INTEL SSDSC2BW180A3L", true },
		{ "Samsung SSD 8[56]0 *", "Samsung SSD 860 EVO 1TB", true },
		{ "Samsung SSD 850 *", "SAMSUNG SSD 850 EVO", false },
		{ "HFS?20G*", "HFS120G32TND-N1A2A", true },
		{ "XA*", "", false },
	};
	for (const auto &p : patterns) {
		SCOPED_TRACE(p.model);
		rule_of({ std::string("model \"") + p.pattern + "\" wear 1 raw" }, p.model, "", &matched);
		EXPECT_EQ(matched, p.match ? 1 : 0);
	}

	rule_of({ "model X* firmware \"1.*\" wear 1 raw" }, "X9", "2.0", &matched);
	EXPECT_EQ(matched, 0);
	rule_of({ "model X* firmware \"1.*\" wear 1 raw" }, "X9", "1.7", &matched);
	EXPECT_EQ(matched, 1);

	// each field from the last entry that gives it
	const std::vector<std::string> lines = {
		"model \"INTEL SSDSC2CT*\" wear 233 100-value",
		"model \"INTEL SSDSC2CT*A3\" device-statistics unreliable",
		"model \"INTEL *\" dwpd 0.3",
		"model \"OTHER*\" wear 9 raw use-case write-intensive",
		"model \"INTEL SSDSC2CT120A3\" use-case mixed-use",
	};
	t10_drive_rule rule = rule_of(lines, "INTEL SSDSC2CT120A3", "300i", &matched);
	EXPECT_EQ(matched, 4);
	EXPECT_EQ(rule.attr, 233);
	EXPECT_EQ(rule.wear, T10_ATA_WEAR_100_MINUS_VALUE);
	EXPECT_EQ(rule.devstats_unreliable, 1);
	EXPECT_STREQ(rule.label, "mixed-use");
	EXPECT_EQ(rule.dwpd_tenths, -1);

	// a later rating replaces a label, "wear none" and "reliable" undo
	rule = rule_of({ "model X use-case mixed-use", "model X dwpd 2.5",
	    "model X wear 177 100-value device-statistics unreliable",
	    "model X wear none device-statistics reliable" }, "X", "", &matched);
	EXPECT_STREQ(rule.label, "");
	EXPECT_EQ(rule.dwpd_tenths, 25);
	EXPECT_EQ(rule.attr, 0);
	EXPECT_EQ(rule.wear, T10_ATA_WEAR_NONE);
	EXPECT_EQ(rule.devstats_unreliable, 0);
}

class DriveTableFiles : public ::testing::Test {
protected:
	std::string dir_;

	void SetUp() override
	{
		char tmpl[] = "/tmp/t10-table-XXXXXX";
		ASSERT_NE(mkdtemp(tmpl), nullptr);
		dir_ = tmpl;
		fs::create_directory(dir_ + "/d");
	}
	void TearDown() override { fs::remove_all(dir_); }

	std::string write(const std::string &name, const std::string &text)
	{
		std::string path = dir_ + "/" + name;
		std::ofstream(path, std::ios::binary) << text;
		return path;
	}
};

TEST_F(DriveTableFiles, DropInsComeAfterTheShippedFileInNameOrder)
{
	std::string shipped = write("shipped.conf",
	    "# shipped\nmodel \"SSD *\" wear 177 100-value\nmodel \"SSD A\" wear 12 oops\n");
	// written in another order than read; an editor's byte-order mark first
	write("d/20-b.conf", "\xEF\xBB\xBFmodel \"SSD A*\" wear 233 100-value\n");
	write("d/10-a.conf", "model \"SSD A*\" wear 245 100-value use-case read-intensive\n\n"
			     "model \"SSD A*\" firmware \"V2*\" dwpd 5\n");
	write("d/30-c.conf", std::string("model \"SSD A\" wear\n") +
	    "model \"SSD A\" use-case " + std::string(1100, 'x') + "\n" +
	    std::string("model \"SSD \0A\" wear 1 raw\n", 26) +
	    "model \"SSD A\" device-statistics unreliable");	// no final newline
	write("d/README", "model \"SSD A\" wear 9 raw\n");	// not a .conf file
	write("d/.hidden.conf", "model \"SSD A\" wear 9 raw\n");
	mkfifo((dir_ + "/d/40-fifo.conf").c_str(), 0600);	// refused, never waited on

	t10_table_result out;
	ASSERT_EQ(t10_table_load(shipped.c_str(), (dir_ + "/d").c_str(), "SSD A", "V1.0", &out), 0);
	EXPECT_EQ(out.rule.attr, 233);
	EXPECT_STREQ(out.rule.label, "read-intensive");
	EXPECT_EQ(out.rule.dwpd_tenths, -1);
	EXPECT_EQ(out.rule.devstats_unreliable, 1);
	ASSERT_EQ(out.nmatches, 4u);
	EXPECT_EQ(std::string(out.matches[0]), shipped + ":2");
	EXPECT_EQ(std::string(out.matches[1]), dir_ + "/d/10-a.conf:1");
	EXPECT_EQ(std::string(out.matches[2]), dir_ + "/d/20-b.conf:1");
	EXPECT_EQ(std::string(out.matches[3]), dir_ + "/d/30-c.conf:4");
	// the entry each field comes from
	EXPECT_EQ(std::string(out.wear_from), dir_ + "/d/20-b.conf:1");
	EXPECT_EQ(std::string(out.devstats_from), dir_ + "/d/30-c.conf:4");
	EXPECT_EQ(std::string(out.use_case_from), dir_ + "/d/10-a.conf:1");
	ASSERT_EQ(out.nerrors, 5u);
	EXPECT_EQ(std::string(out.errors[0]),
	    shipped + ":3: \"wear 12\": how to read it, \"100-value\" or \"raw\"");
	EXPECT_EQ(std::string(out.errors[1]), dir_ + "/d/30-c.conf:1: \"wear\" needs a value");
	EXPECT_EQ(std::string(out.errors[2]), dir_ + "/d/30-c.conf:2: longer than 1023 characters");
	EXPECT_EQ(std::string(out.errors[3]), dir_ + "/d/30-c.conf:3: holds a NUL byte");
	EXPECT_EQ(std::string(out.errors[4]), dir_ + "/d/40-fifo.conf: cannot be read: a FIFO");

	// the firmware pattern: V2 drives get the rating of 10-a.conf:3
	ASSERT_EQ(t10_table_load(shipped.c_str(), (dir_ + "/d").c_str(), "SSD A", "V2.1", &out), 0);
	EXPECT_STREQ(out.rule.label, "");
	EXPECT_EQ(out.rule.dwpd_tenths, 50);
	EXPECT_EQ(std::string(out.use_case_from), dir_ + "/d/10-a.conf:3");
}

// Every table file that cannot be read is an error naming it and why; a
// missing drop-in directory is none. (A file the mode forbids fails the
// same way, but not for root, who runs the suite.)
TEST_F(DriveTableFiles, UnreadableFilesAreErrorsWithTheirReason)
{
	const std::string entry = "model X wear 1 raw\n";
	const std::string shipped = write("shipped.conf", entry);
	const std::string d = dir_ + "/d";
	struct row {
		const char *name;
		std::string file, dir;
		std::string error;	// empty: none
	} rows[] = {
		{ "MissingDropInDirectory", shipped, dir_ + "/none.d", "" },
		{ "MissingShippedTable", dir_ + "/none.conf", d,
		  dir_ + "/none.conf: cannot be read: No such file or directory" },
		{ "DirectoryAsShippedTable", dir_, d, dir_ + ": cannot be read: a directory" },
		{ "FileAsDropInDirectory", shipped, shipped,
		  shipped + ": cannot be read: Not a directory" },
		{ "DirectoryNamedConf", shipped, dir_ + "/e", dir_ + "/e/x.conf: cannot be read: "
		  "a directory" },
		{ "SymlinkLoop", shipped, dir_ + "/l", dir_ + "/l/loop.conf: cannot be read: Too "
		  "many levels of symbolic links" },
		{ "Oversized", shipped, dir_ + "/big", dir_ + "/big/huge.conf: larger than 1 MiB "
		  "(4294967296 bytes): not read" },
	};
	fs::create_directories(dir_ + "/e/x.conf");
	fs::create_directory(dir_ + "/l");
	fs::create_symlink("loop.conf", dir_ + "/l/loop.conf");
	fs::create_directory(dir_ + "/big");
	// 4 GiB, sparse: read whole, it would take seconds per drive
	ASSERT_EQ(truncate(write("big/huge.conf", entry).c_str(), off_t{4} << 30), 0);
	// exactly the cap is read
	std::string full = entry;
	while (full.size() + 64 <= T10_TABLE_SIZE_MAX)
		full += std::string(63, '#') + "\n";
	write("big/full.conf", full + std::string(T10_TABLE_SIZE_MAX - full.size() - 1, '#') + "\n");
	for (const auto &r : rows) {
		SCOPED_TRACE(r.name);
		t10_table_result out;
		ASSERT_EQ(t10_table_load(r.file.c_str(), r.dir.c_str(), "X", "", &out), 0);
		if (r.error.empty()) {
			EXPECT_EQ(out.nerrors, 0u) << out.errors[0];
			continue;
		}
		ASSERT_EQ(out.nerrors, 1u);
		EXPECT_EQ(std::string(out.errors[0]), r.error);
	}
	t10_table_result out;
	ASSERT_EQ(t10_table_load(shipped.c_str(), (dir_ + "/big").c_str(), "X", "", &out), 0);
	EXPECT_EQ(out.nmatches, 2u) << "the shipped entry and full.conf's";
}

TEST_F(DriveTableFiles, ManyErrorsAreCountedAndTooManyFilesSaidSo)
{
	std::string many;
	for (int i = 0; i < 40; i++)
		many += "model X bogus\nmodel X wear 1 raw\n";
	std::string file = write("many.conf", many);
	write("d/second.conf", "model X wear\n");
	t10_table_result out;
	ASSERT_EQ(t10_table_load(file.c_str(), (dir_ + "/d").c_str(), "X", "", &out), 0);
	EXPECT_EQ(out.nmatches, 40u);
	EXPECT_EQ(std::string(out.matches[T10_TABLE_NOTES - 1]), file + ":32");
	// a file's first errors, then how many more: a later file's still show
	ASSERT_EQ(out.nerrors, T10_TABLE_FILE_ERRORS + 2u);
	EXPECT_EQ(std::string(out.errors[T10_TABLE_FILE_ERRORS - 1]).substr(file.size()), ":15: "
	    "unknown keyword \"bogus\" (expected firmware, wear, device-statistics, use-case or "
	    "dwpd)");
	EXPECT_EQ(std::string(out.errors[T10_TABLE_FILE_ERRORS]), file + ": 32 more errors");
	EXPECT_EQ(std::string(out.errors[T10_TABLE_FILE_ERRORS + 1]),
	    dir_ + "/d/second.conf:1: \"wear\" needs a value");

	for (int i = 0; i < T10_TABLE_FILES_MAX; i++)
		write("d/f" + std::to_string(i) + ".conf", "");
	ASSERT_EQ(t10_table_load(file.c_str(), (dir_ + "/d").c_str(), "X", "", &out), 0);
	EXPECT_EQ(std::string(out.errors[T10_TABLE_FILE_ERRORS + 1]), dir_ + "/d: more than 256 "
	    "table files: only 256 are read");
}

// The shipped table parses without an error, every entry says something,
// and no entry names a rule the field reports showed does not hold.
TEST(DriveTable, ShippedTableIsClean)
{
	t10_table_result out;
	ASSERT_EQ(t10_table_load(SSD_SHIPPED_TABLE, "/nonexistent", "Samsung SSD 850 PRO 256GB", "",
	    &out), 0);
	EXPECT_EQ(out.nerrors, 0u) << out.errors[0];
	EXPECT_EQ(out.rule.attr, 177);
	struct row {
		const char *model;
		int attr;
		int unreliable;
	} rows[] = {
		{ "INTEL SSDSC2CT120A3", 233, 1 },
		{ "INTEL SSDSC2BW180A3L", 233, 1 },
		{ "INTEL SSDSC2BW240H6", 233, 0 },
		{ "SSDSC2BB120G7R", 245, 0 },
		{ "INTEL SSDSC2KB480G8", 233, 0 },
		{ "SAMSUNG MZ7GE960HMHP-00003", 177, 0 },
		{ "HFS120G32TND-N1A2A", 177, 0 },
		{ "THNSF81D60CSE", 233, 0 },
		// rules that do not hold have no entry
		{ "Crucial_CT500MX500SSD1", 0, 0 },
		{ "Micron_5200_MTFDDAK960TDD", 0, 0 },
		{ "KINGSTON SA400S37240G", 0, 0 },
		{ "WDC WDS500G2B0A-00SM50", 0, 0 },
	};
	for (const auto &r : rows) {
		SCOPED_TRACE(r.model);
		ASSERT_EQ(t10_table_load(SSD_SHIPPED_TABLE, "/nonexistent", r.model, "", &out), 0);
		EXPECT_EQ(out.rule.attr, r.attr);
		EXPECT_EQ(out.rule.devstats_unreliable, r.unreliable);
		EXPECT_STREQ(out.rule.label, "");
		EXPECT_EQ(out.rule.dwpd_tenths, -1);
	}
}

} // namespace
