// SPDX-License-Identifier: MIT
// The generic plug-in's drive table: the line parser (every keyword, every
// error), matching by shell-style patterns, and reading the shipped file
// and a drop-in directory in order, later entries winning field by field,
// malformed lines reported with file and line.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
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
	// written in another order than read
	write("d/20-b.conf", "model \"SSD A*\" wear 233 100-value\n");
	write("d/10-a.conf", "model \"SSD A*\" wear 245 100-value use-case read-intensive\n\n"
			     "model \"SSD A*\" firmware \"V2*\" dwpd 5\n");
	write("d/30-c.conf", std::string("model \"SSD A\" wear\n") +
	    "model \"SSD A\" use-case " + std::string(1100, 'x') + "\n" +
	    std::string("model \"SSD \0A\" wear 1 raw\n", 26) +
	    "model \"SSD A\" device-statistics unreliable");	// no final newline
	write("d/README", "model \"SSD A\" wear 9 raw\n");	// not a .conf file
	write("d/.hidden.conf", "model \"SSD A\" wear 9 raw\n");
	mkfifo((dir_ + "/d/40-fifo.conf").c_str(), 0600);	// skipped, never waited on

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
	ASSERT_EQ(out.nerrors, 4u);
	EXPECT_EQ(std::string(out.errors[0]),
	    shipped + ":3: \"wear 12\": how to read it, \"100-value\" or \"raw\"");
	EXPECT_EQ(std::string(out.errors[1]), dir_ + "/d/30-c.conf:1: \"wear\" needs a value");
	EXPECT_EQ(std::string(out.errors[2]), dir_ + "/d/30-c.conf:2: longer than 1023 characters");
	EXPECT_EQ(std::string(out.errors[3]), dir_ + "/d/30-c.conf:3: holds a NUL byte");

	// the firmware pattern: V2 drives get the rating of 10-a.conf:3
	ASSERT_EQ(t10_table_load(shipped.c_str(), (dir_ + "/d").c_str(), "SSD A", "V2.1", &out), 0);
	EXPECT_STREQ(out.rule.label, "");
	EXPECT_EQ(out.rule.dwpd_tenths, 50);
}

TEST_F(DriveTableFiles, MissingFilesAreNoErrorAndManyErrorsAreCounted)
{
	t10_table_result out;
	ASSERT_EQ(t10_table_load((dir_ + "/none.conf").c_str(), (dir_ + "/none.d").c_str(), "X", "",
	    &out), 0);
	EXPECT_EQ(out.nmatches, 0u);
	EXPECT_EQ(out.nerrors, 0u);
	EXPECT_EQ(out.rule.attr, 0);
	EXPECT_EQ(out.rule.dwpd_tenths, -1);

	// a directory given as the file, a file as the directory
	ASSERT_EQ(t10_table_load(dir_.c_str(), write("f", "x\n").c_str(), "X", "", &out), 0);
	EXPECT_EQ(out.nerrors, 0u);

	std::string many;
	for (int i = 0; i < 40; i++)
		many += "model X bogus\nmodel X wear 1 raw\n";
	std::string file = write("many.conf", many);
	ASSERT_EQ(t10_table_load(file.c_str(), (dir_ + "/d").c_str(), "X", "", &out), 0);
	EXPECT_EQ(out.nerrors, 40u);
	EXPECT_EQ(out.nmatches, 40u);
	EXPECT_EQ(std::string(out.errors[T10_TABLE_NOTES - 1]).substr(file.size()), ":31: unknown "
	    "keyword \"bogus\" (expected firmware, wear, device-statistics, use-case or dwpd)");
	EXPECT_EQ(std::string(out.matches[T10_TABLE_NOTES - 1]), file + ":32");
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
		{ "INTEL SSDSC2BP480G4", 233, 0 },
		{ "SSDSC2BB120G7R", 245, 0 },
		{ "SSDSCKJB120G7R", 245, 0 },
		{ "SAMSUNG MZ7GE960HMHP-00003", 177, 0 },
		{ "MZ7KM480HMHQ-00005", 177, 0 },
		{ "HFS120G32TND-N1A2A", 177, 0 },
		{ "SDLF1CRR-019T-1HA1", 245, 0 },
		{ "XA960LE10063", 177, 0 },
		{ "Crucial_CT500MX200SSD1", 202, 0 },
		{ "CT500MX500SSD1", 202, 0 },
		{ "Micron_5200_MTFDDAK960TDD", 202, 0 },
		// Device Statistics valid: they answer, 231 where they are missing
		{ "KINGSTON SV300S37A120G", 231, 0 },
		{ "KINGSTON SKC300S37A60G", 231, 1 },
		// rules that do not hold have no entry
		{ "INTEL SSDSC2KB480G8", 0, 0 },
		{ "INTEL SSDSC2BW240H6", 0, 0 },
		{ "INTEL SSDSC2KW512G8", 0, 0 },
		{ "THNSF81D60CSE", 0, 0 },
		{ "TOSHIBA KHK61RSE960G", 0, 0 },
		{ "CT480BX500SSD1", 0, 0 },
		{ "Micron_M500DC_MTFDDAK800MBB", 0, 0 },
		{ "KINGSTON SA400S37240G", 0, 0 },
		{ "ADATA SX900", 0, 0 },
		{ "WDC WDS500G2B0A-00SM50", 0, 0 },
	};
	for (const auto &r : rows) {
		SCOPED_TRACE(r.model);
		ASSERT_EQ(t10_table_load(SSD_SHIPPED_TABLE, "/nonexistent", r.model, "", &out), 0);
		EXPECT_EQ(out.rule.attr, r.attr);
		EXPECT_EQ(out.rule.devstats_unreliable, r.unreliable);
	}
}

// The model families of the field reports' capture of SATA SSD wear
// (ata-wear-attributes.md), as it writes them ("..." for the rest of the
// model), each with the figure that is the evidence of its rule and the
// capture's section that gives it. Every wear entry the table ships must
// be one of them and carry that figure; every one of them is shipped.
struct evidence {
	const char *family;	// the capture's model string
	const char *figure;	// "N % within 5" or "N % within 1", or "Device Statistics 255"
	const char *section;
	bool unreliable;	// the capture finds its Device Statistics wrong (255)
};

constexpr const char *vendor_rules = "Vendor attributes that track the standard value";
constexpr const char *second_pass = "Second pass: every report through the shipped table (1.0.0)";
constexpr const char *wrong_stats = "Device Statistics values that are wrong";

const evidence capture_families[] = {
	// Samsung 177 on 6,369 reports, 100 % within 5; the vendor's models
	// without Device Statistics (second pass) use it too
	{ "SAMSUNG MZ7LH\u2026", "100 % within 5", vendor_rules, false },
	{ "SAMSUNG MZ7LM\u2026", "100 % within 5", vendor_rules, false },
	{ "SAMSUNG MZ7KM\u2026", "100 % within 5", vendor_rules, false },
	{ "SAMSUNG MZ7KH\u2026", "100 % within 5", vendor_rules, false },
	{ "SAMSUNG MZ7L\u2026", "100 % within 5", vendor_rules, false },
	{ "SAMSUNG MZ7WD\u2026", "100 % within 5", vendor_rules, false },
	{ "SAMSUNG MZ7GE\u2026", "100 % within 5", vendor_rules, false },
	{ "SAMSUNG SSD 830\u2026", "100 % within 5", vendor_rules, false },
	{ "Samsung SSD 840 \u2026", "100 % within 5", vendor_rules, false },
	{ "Samsung SSD 850 \u2026", "100 % within 5", vendor_rules, false },
	{ "Samsung SSD 860 \u2026", "100 % within 5", vendor_rules, false },
	{ "Samsung SSD 870 \u2026", "100 % within 5", vendor_rules, false },
	{ "Samsung SSD 883 \u2026", "100 % within 5", vendor_rules, false },
	{ "MZ7KM\u2026", "100 % within 5", second_pass, false },
	{ "INTEL SSDSC2BP\u20264", "100 % within 5", second_pass, false },
	{ "SSDSC2KG\u2026", "100 % within 5", second_pass, false },
	{ "SSDSC2KB\u2026", "100 % within 1", vendor_rules, false },
	{ "SSDSC2BB\u2026", "100 % within 5", second_pass, false },
	{ "SSDSCKKB\u2026", "100 % within 1", vendor_rules, false },
	{ "SSDSCKJB\u2026", "100 % within 1", vendor_rules, false },
	{ "SDLF1DAR-\u2026", "100 % within 1", vendor_rules, false },
	{ "SDLF1CRR-\u2026", "100 % within 1", vendor_rules, false },
	{ "SDLF1CRM-\u2026", "100 % within 1", vendor_rules, false },
	{ "XA\u2026", "100 % within 1", vendor_rules, false },
	{ "XF\u2026", "100 % within 1", vendor_rules, false },
	{ "SHGS\u2026", "100 % within 1", vendor_rules, false },
	{ "HFS\u2026", "100 % within 1", vendor_rules, false },
	{ "SK hynix SC\u2026", "100 % within 1", vendor_rules, false },
	{ "Crucial_CT\u2026MX100SSD1", "100 % within 5", second_pass, false },
	{ "Crucial_CT\u2026MX200SSD1", "100 % within 5", second_pass, false },
	{ "Crucial_CT\u2026MX300SSD1", "100 % within 5", second_pass, false },
	{ "CT\u2026MX500SSD1", "100 % within 5", second_pass, false },
	{ "Micron_1100_\u2026", "100 % within 5", second_pass, false },
	{ "Micron_1300_\u2026", "100 % within 5", second_pass, false },
	{ "Micron_5100_\u2026", "100 % within 5", second_pass, false },
	{ "Micron_5200_\u2026", "100 % within 5", second_pass, false },
	{ "Micron_5210_\u2026", "100 % within 5", second_pass, false },
	{ "Micron_5300_\u2026", "100 % within 5", second_pass, false },
	{ "Micron_5400_\u2026", "100 % within 5", second_pass, false },
	{ "KINGSTON SV300S37A\u2026", "98.6 % within 5", second_pass, false },
	// 7 of its 11 reports with Device Statistics read 255 there
	{ "KINGSTON SKC300S37A\u2026", "100 % within 5", second_pass, true },
	// SandForce: Device Statistics say 255 whatever the wear, so no
	// agreement with them can exist; attribute 233 is the wear figure
	{ "INTEL SSDSC2CW\u2026", "Device Statistics 255", wrong_stats, true },
	{ "INTEL SSDSC2CT\u2026A3", "Device Statistics 255", wrong_stats, true },
	{ "INTEL SSDSC2CT\u2026A4", "Device Statistics 255", wrong_stats, true },
	{ "INTEL SSDSC2BW\u2026A3\u2026", "Device Statistics 255", wrong_stats, true },
};

// The capture's model string as a pattern: "..." is "*".
std::string pattern_of(std::string family)
{
	const std::string ellipsis = "\u2026";
	for (size_t at; (at = family.find(ellipsis)) != std::string::npos;)
		family.replace(at, ellipsis.size(), "*");
	return family;
}

// The comment of a table line: from the first "#" outside double quotes.
std::string comment_of(const std::string &line)
{
	bool quoted = false;
	for (size_t i = 0; i < line.size(); i++) {
		if (line[i] == '"')
			quoted = !quoted;
		else if (line[i] == '#' && !quoted)
			return line.substr(i + 1);
	}
	return "";
}

TEST(DriveTable, EveryShippedWearEntryCitesTheFieldReports)
{
	std::ifstream in(SSD_SHIPPED_TABLE);
	ASSERT_TRUE(in.good());
	std::vector<std::string> shipped;
	std::string line;
	for (unsigned number = 1; std::getline(in, line); number++) {
		std::string text = line;
		t10_table_entry e;
		char msg[160];
		if (t10_table_parse_line(text.data(), &e, msg, sizeof msg) != 1 ||
		    (!e.has_wear && !e.has_devstats))
			continue;	// comments, and entries that give a use case only
		SCOPED_TRACE("line " + std::to_string(number) + ": " + line);
		const evidence *ev = nullptr;
		for (const auto &f : capture_families)
			if (pattern_of(f.family) == e.model)
				ev = &f;
		ASSERT_NE(ev, nullptr) << "not a model family the capture lists";
		shipped.push_back(e.model);
		const std::string comment = comment_of(line);
		EXPECT_NE(comment.find(ev->figure), std::string::npos)
		    << "the comment does not cite \"" << ev->figure << "\" (" << ev->section << ")";
		EXPECT_EQ(e.devstats_unreliable, ev->unreliable) << ev->section;
		EXPECT_NE(e.attr, 0) << "a wear entry names its attribute";
		if (std::string(ev->figure) == "Device Statistics 255")
			continue;
		// Agreement within 1 point is agreement within 5 too.
		double percent = 0;
		int points = 0;
		ASSERT_EQ(std::sscanf(ev->figure, "%lf %% within %d", &percent, &points), 2);
		EXPECT_TRUE(points == 5 || points == 1);
		EXPECT_GE(percent, 95.0) << ev->section;
	}
	for (const auto &f : capture_families)
		EXPECT_EQ(std::count(shipped.begin(), shipped.end(), pattern_of(f.family)), 1)
		    << f.family << " is shipped once";
}

} // namespace
