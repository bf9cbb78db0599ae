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

#include "libssd.h"
#include "t10_table.h"

namespace fs = std::filesystem;

namespace {

struct line_row {
	const char *name;
	const char *line;
	int rc;
	const char *model, *firmware; // null: none
	int attr;		      // -1: no "wear"
	t10_ata_wear wear;
	int devstats; // -1: not given
	const char *label;
	int dwpd_tenths; // -1: no rating
	const char *err;
	t10_drive_class cls = T10_DRIVE_ATA;
	const char *vendor = nullptr; // a SCSI entry's
};

TEST(DriveTable, LinesParseOrSayWhyNot)
{
	const line_row rows[] = {
		{ "Blank", "   \t ", 0, nullptr, nullptr, -1, T10_ATA_WEAR_NONE, -1, nullptr, -1,
		    "" },
		{ "Comment", "  # model X wear 1 raw", 0, nullptr, nullptr, -1, T10_ATA_WEAR_NONE,
		    -1, nullptr, -1, "" },
		{ "Wear", "model \"Samsung SSD 850 *\" wear 177 100-value  # 686 reports", 1,
		    "Samsung SSD 850 *", nullptr, 177, T10_ATA_WEAR_100_MINUS_VALUE, -1, nullptr,
		    -1, "" },
		{ "RawWithFirmware", "model XA* firmware \"SF4*\" wear 202 raw", 1, "XA*", "SF4*",
		    202, T10_ATA_WEAR_RAW, -1, nullptr, -1, "" },
		{ "SandForce",
		    "model \"INTEL SSDSC2CT*A3\" device-statistics unreliable wear 233 100-value",
		    1, "INTEL SSDSC2CT*A3", nullptr, 233, T10_ATA_WEAR_100_MINUS_VALUE, 1, nullptr,
		    -1, "" },
		{ "WearNone", "model X* wear none device-statistics reliable", 1, "X*", nullptr, 0,
		    T10_ATA_WEAR_NONE, 0, nullptr, -1, "" },
		{ "Label", "model X use-case mixed-use", 1, "X", nullptr, -1, T10_ATA_WEAR_NONE, -1,
		    "mixed-use", -1, "" },
		{ "DwpdTenths", "model X dwpd 0.3", 1, "X", nullptr, -1, T10_ATA_WEAR_NONE, -1,
		    nullptr, 3, "" },
		{ "DwpdWhole", "model X dwpd 10", 1, "X", nullptr, -1, T10_ATA_WEAR_NONE, -1,
		    nullptr, 100, "" },
		// "#" inside a pattern is no comment; a quoted pattern keeps its spaces
		{ "HashInWord", "model A#1 wear 9 raw", 1, "A#1", nullptr, 9, T10_ATA_WEAR_RAW, -1,
		    nullptr, -1, "" },
		{ "NoModel", "wear 177 100-value", -1, nullptr, nullptr, -1, T10_ATA_WEAR_NONE, -1,
		    nullptr, -1,
		    "an entry starts with \"model PATTERN\" (ATA), \"scsi-vendor "
		    "PATTERN\" (SCSI) or \"nvme-model PATTERN\" (NVMe)" },
		{ "ModelAlone", "model X", -1, nullptr, nullptr, -1, T10_ATA_WEAR_NONE, -1, nullptr,
		    -1, "the entry says nothing (wear, device-statistics, use-case or dwpd)" },
		{ "EmptyPattern", "model \"\" wear 1 raw", -1, nullptr, nullptr, -1,
		    T10_ATA_WEAR_NONE, -1, nullptr, -1, "\"model\" needs a pattern" },
		{ "OpenQuote", "model \"Samsung SSD wear 177 100-value", -1, nullptr, nullptr, -1,
		    T10_ATA_WEAR_NONE, -1, nullptr, -1,
		    "a quoted value is not closed, or a quote is misplaced" },
		{ "QuoteInWord", "model Sam\"sung wear 1 raw", -1, nullptr, nullptr, -1,
		    T10_ATA_WEAR_NONE, -1, nullptr, -1,
		    "a quoted value is not closed, or a quote is misplaced" },
		{ "UnknownKeyword", "model X rating 3", -1, nullptr, nullptr, -1, T10_ATA_WEAR_NONE,
		    -1, nullptr, -1,
		    "unknown keyword \"rating\" (expected firmware, wear, "
		    "device-statistics, use-case or dwpd)" },
		{ "WearHow", "model X wear 177 percent", -1, nullptr, nullptr, -1,
		    T10_ATA_WEAR_NONE, -1, nullptr, -1,
		    "\"wear 177\": how to read it, \"100-value\" or \"raw\"" },
		{ "WearId", "model X wear 256 raw", -1, nullptr, nullptr, -1, T10_ATA_WEAR_NONE, -1,
		    nullptr, -1, "\"wear\": an attribute ID 1 to 255, or \"none\"" },
		{ "WearIdZero", "model X wear 0 raw", -1, nullptr, nullptr, -1, T10_ATA_WEAR_NONE,
		    -1, nullptr, -1, "\"wear\": an attribute ID 1 to 255, or \"none\"" },
		{ "WearTwice", "model X wear 1 raw wear 2 raw", -1, nullptr, nullptr, -1,
		    T10_ATA_WEAR_NONE, -1, nullptr, -1, "\"wear\" is given twice" },
		{ "NoValue", "model X firmware", -1, nullptr, nullptr, -1, T10_ATA_WEAR_NONE, -1,
		    nullptr, -1, "\"firmware\" needs a value" },
		{ "DevstatsWord", "model X device-statistics bogus", -1, nullptr, nullptr, -1,
		    T10_ATA_WEAR_NONE, -1, nullptr, -1,
		    "\"device-statistics\": \"unreliable\" or \"reliable\"" },
		{ "OtherLabel", "model X use-case archive", -1, nullptr, nullptr, -1,
		    T10_ATA_WEAR_NONE, -1, nullptr, -1,
		    "\"use-case\": \"write-intensive\", \"mixed-use\" or \"read-intensive\"" },
		// both kept; the label wins when the use case is answered
		{ "LabelAndRating", "model X use-case read-intensive dwpd 10", 1, "X", nullptr, -1,
		    T10_ATA_WEAR_NONE, -1, "read-intensive", 100, "" },
		{ "LabelTwice", "model X use-case mixed-use use-case mixed-use", -1, nullptr,
		    nullptr, -1, T10_ATA_WEAR_NONE, -1, nullptr, -1,
		    "\"use-case\" is given twice" },
		{ "DwpdTwice", "model X dwpd 1 dwpd 3", -1, nullptr, nullptr, -1, T10_ATA_WEAR_NONE,
		    -1, nullptr, -1, "\"dwpd\" is given twice" },
		// SCSI entries: vendor, product and revision as INQUIRY reports them
		{ "Scsi",
		    "scsi-vendor SEAGATE scsi-product \"XS*ME7*\" use-case write-intensive dwpd 10",
		    1, "XS*ME7*", nullptr, -1, T10_ATA_WEAR_NONE, -1, "write-intensive", 100, "",
		    T10_DRIVE_SCSI, "SEAGATE" },
		{ "ScsiRevision",
		    "scsi-vendor \"*\" scsi-revision \"00?4\" scsi-product XS* dwpd 3", 1, "XS*",
		    "00?4", -1, T10_ATA_WEAR_NONE, -1, nullptr, 30, "", T10_DRIVE_SCSI, "*" },
		{ "ScsiWithoutProduct", "scsi-vendor SEAGATE dwpd 3", -1, nullptr, nullptr, -1,
		    T10_ATA_WEAR_NONE, -1, nullptr, -1,
		    "a SCSI entry needs \"scsi-product PATTERN\"" },
		{ "ScsiProductTwice", "scsi-vendor S scsi-product A scsi-product B dwpd 3", -1,
		    nullptr, nullptr, -1, T10_ATA_WEAR_NONE, -1, nullptr, -1,
		    "\"scsi-product\" is given twice" },
		{ "ScsiWear", "scsi-vendor S scsi-product P wear 177 100-value", -1, nullptr,
		    nullptr, -1, T10_ATA_WEAR_NONE, -1, nullptr, -1,
		    "\"wear\" applies to ATA entries (\"model\") only" },
		{ "ScsiDeviceStatistics",
		    "scsi-vendor S scsi-product P device-statistics unreliable", -1, nullptr,
		    nullptr, -1, T10_ATA_WEAR_NONE, -1, nullptr, -1,
		    "\"device-statistics\" applies to ATA entries (\"model\") only" },
		{ "ScsiAtaFirmware", "scsi-vendor S scsi-product P firmware 1 dwpd 1", -1, nullptr,
		    nullptr, -1, T10_ATA_WEAR_NONE, -1, nullptr, -1,
		    "\"firmware\" does not belong in a SCSI entry (\"scsi-vendor\")" },
		{ "ScsiSaysNothing", "scsi-vendor S scsi-product P", -1, nullptr, nullptr, -1,
		    T10_ATA_WEAR_NONE, -1, nullptr, -1,
		    "the entry says nothing (use-case or dwpd)" },
		// NVMe entries: model number and firmware revision as Identify Controller gives
		// them
		{ "Nvme", "nvme-model \"SAMSUNG MZQLB960HAJR*\" nvme-firmware EDA5* dwpd 1.3", 1,
		    "SAMSUNG MZQLB960HAJR*", "EDA5*", -1, T10_ATA_WEAR_NONE, -1, nullptr, 13, "",
		    T10_DRIVE_NVME },
		{ "NvmeScsiProduct", "nvme-model M scsi-product P dwpd 1", -1, nullptr, nullptr, -1,
		    T10_ATA_WEAR_NONE, -1, nullptr, -1,
		    "\"scsi-product\" does not belong in an NVMe entry (\"nvme-model\")" },
		{ "AtaNvmeFirmware", "model M nvme-firmware 1 dwpd 1", -1, nullptr, nullptr, -1,
		    T10_ATA_WEAR_NONE, -1, nullptr, -1,
		    "\"nvme-firmware\" does not belong in an ATA entry (\"model\")" },
		{ "NvmeUnknown", "nvme-model M rating 3", -1, nullptr, nullptr, -1,
		    T10_ATA_WEAR_NONE, -1, nullptr, -1,
		    "unknown keyword \"rating\" (expected nvme-firmware, use-case or "
		    "dwpd)" },
		{ "NvmeWear", "nvme-model M wear none", -1, nullptr, nullptr, -1, T10_ATA_WEAR_NONE,
		    -1, nullptr, -1, "\"wear\" applies to ATA entries (\"model\") only" },
		{ "ModelTwice", "nvme-model M nvme-model N dwpd 1", -1, nullptr, nullptr, -1,
		    T10_ATA_WEAR_NONE, -1, nullptr, -1, "\"nvme-model\" is given twice" },
		{ "DwpdTwoDecimals", "model X dwpd 0.25", -1, nullptr, nullptr, -1,
		    T10_ATA_WEAR_NONE, -1, nullptr, -1,
		    "\"dwpd\": drive writes per day, 0 to 1000, at most one decimal (\"0.3\", \"3\")" },
		{ "DwpdNegative", "model X dwpd -1", -1, nullptr, nullptr, -1, T10_ATA_WEAR_NONE,
		    -1, nullptr, -1,
		    "\"dwpd\": drive writes per day, 0 to 1000, at most one decimal (\"0.3\", \"3\")" },
		{ "DwpdTooHigh", "model X dwpd 1000.1", -1, nullptr, nullptr, -1, T10_ATA_WEAR_NONE,
		    -1, nullptr, -1,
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
		EXPECT_EQ(e.cls, r.cls);
		EXPECT_STREQ(e.vendor, r.vendor);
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
		EXPECT_EQ(e.dwpd_tenths, r.dwpd_tenths);
	}
}

t10_drive_id ata(const char *model, const char *firmware)
{
	return { T10_DRIVE_ATA, "", model, firmware };
}

// The rule after applying @lines in order to a drive.
t10_drive_rule rule_of(const std::vector<std::string> &lines, const t10_drive_id &id, int *matched)
{
	t10_drive_rule rule = {};
	rule.dwpd_tenths = -1;
	*matched = 0;
	for (std::string text : lines) {
		t10_table_entry e;
		char msg[160];
		EXPECT_EQ(t10_table_parse_line(text.data(), &e, msg, sizeof msg), 1) << text;
		*matched += t10_table_apply(&e, &id, &rule);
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
		rule_of({ std::string("model \"") + p.pattern + "\" wear 1 raw" }, ata(p.model, ""),
		    &matched);
		EXPECT_EQ(matched, p.match ? 1 : 0);
	}

	rule_of({ "model X* firmware \"1.*\" wear 1 raw" }, ata("X9", "2.0"), &matched);
	EXPECT_EQ(matched, 0);
	rule_of({ "model X* firmware \"1.*\" wear 1 raw" }, ata("X9", "1.7"), &matched);
	EXPECT_EQ(matched, 1);

	// each field from the last entry that gives it
	const std::vector<std::string> lines = {
		"model \"INTEL SSDSC2CT*\" wear 233 100-value",
		"model \"INTEL SSDSC2CT*A3\" device-statistics unreliable",
		"model \"INTEL *\" dwpd 0.3",
		"model \"OTHER*\" wear 9 raw use-case write-intensive",
		"model \"INTEL SSDSC2CT120A3\" use-case mixed-use",
	};
	t10_drive_rule rule = rule_of(lines, ata("INTEL SSDSC2CT120A3", "300i"), &matched);
	EXPECT_EQ(matched, 4);
	EXPECT_EQ(rule.attr, 233);
	EXPECT_EQ(rule.wear, T10_ATA_WEAR_100_MINUS_VALUE);
	EXPECT_EQ(rule.devstats_unreliable, 1);
	EXPECT_STREQ(rule.label, "mixed-use");
	EXPECT_EQ(rule.dwpd_tenths, -1);

	// a later rating replaces a label, "wear none" and "reliable" undo
	rule = rule_of({ "model X use-case mixed-use", "model X dwpd 2.5",
			   "model X wear 177 100-value device-statistics unreliable",
			   "model X wear none device-statistics reliable" },
	    ata("X", ""), &matched);
	EXPECT_STREQ(rule.label, "");
	EXPECT_EQ(rule.dwpd_tenths, 25);
	EXPECT_EQ(rule.attr, 0);
	EXPECT_EQ(rule.wear, T10_ATA_WEAR_NONE);
	EXPECT_EQ(rule.devstats_unreliable, 0);
}

// Gives each test its own temporary directory with an empty subdirectory "d" for drop-ins, and
// removes the whole tree afterwards.
class DriveTableFiles : public ::testing::Test {
protected:
	std::string dir_;

	void SetUp() override
	{
		// mkdtemp() replaces the X characters in place, so this has to be a writable array and not
		// a pointer to a literal.
		char tmpl[] = "/tmp/t10-table-XXXXXX";
		// A fatal failure in SetUp makes gtest skip the test body, so no test runs with an empty
		// dir_.
		ASSERT_NE(mkdtemp(tmpl), nullptr);
		dir_ = tmpl;
		fs::create_directory(dir_ + "/d");
	}
	void TearDown() override { fs::remove_all(dir_); }

	// Returns the full path because the loader's notes begin with it and the tests build their
	// expected text from it. The directory part of @name must already exist.
	std::string write(const std::string &name, const std::string &text)
	{
		std::string path = dir_ + "/" + name;
		// Binary mode keeps the bytes exactly as given, embedded NUL included. The temporary
		// stream is closed at the end of this statement, so the content is complete before the
		// loader opens the file.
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
	write("d/10-a.conf",
	    "model \"SSD A*\" wear 245 100-value use-case read-intensive\n\n"
	    "model \"SSD A*\" firmware \"V2*\" dwpd 5\n");
	write("d/30-c.conf",
	    std::string("model \"SSD A\" wear\n") + "model \"SSD A\" use-case " +
		std::string(1100, 'x') + "\n" + std::string("model \"SSD \0A\" wear 1 raw\n", 26) +
		"model \"SSD A\" device-statistics unreliable"); // no final newline
	write("d/README", "model \"SSD A\" wear 9 raw\n");	 // not a .conf file
	write("d/.hidden.conf", "model \"SSD A\" wear 9 raw\n");
	mkfifo((dir_ + "/d/40-fifo.conf").c_str(), 0600); // refused, never waited on

	t10_table_result out;
	const t10_drive_id v1 = ata("SSD A", "V1.0"), v2 = ata("SSD A", "V2.1");
	ASSERT_EQ(t10_table_load(shipped.c_str(), (dir_ + "/d").c_str(), &v1, &out), 0);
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
	ASSERT_EQ(t10_table_load(shipped.c_str(), (dir_ + "/d").c_str(), &v2, &out), 0);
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
	const t10_drive_id x = ata("X", "");
	const std::string shipped = write("shipped.conf", entry);
	const std::string d = dir_ + "/d";
	struct row {
		const char *name;
		std::string file, dir;
		std::string error; // empty: none
	} rows[] = {
		{ "MissingDropInDirectory", shipped, dir_ + "/none.d", "" },
		{ "MissingShippedTable", dir_ + "/none.conf", d,
		    dir_ + "/none.conf: cannot be read: No such file or directory" },
		{ "DirectoryAsShippedTable", dir_, d, dir_ + ": cannot be read: a directory" },
		{ "FileAsDropInDirectory", shipped, shipped,
		    shipped + ": cannot be read: Not a directory" },
		{ "DirectoryNamedConf", shipped, dir_ + "/e",
		    dir_ +
			"/e/x.conf: cannot be read: "
			"a directory" },
		{ "SymlinkLoop", shipped, dir_ + "/l",
		    dir_ +
			"/l/loop.conf: cannot be read: Too "
			"many levels of symbolic links" },
		{ "Oversized", shipped, dir_ + "/big",
		    dir_ +
			"/big/huge.conf: larger than 1 MiB "
			"(4294967296 bytes): not read" },
	};
	fs::create_directories(dir_ + "/e/x.conf");
	fs::create_directory(dir_ + "/l");
	fs::create_symlink("loop.conf", dir_ + "/l/loop.conf");
	fs::create_directory(dir_ + "/big");
	// 4 GiB, sparse: read whole, it would take seconds per drive
	ASSERT_EQ(truncate(write("big/huge.conf", entry).c_str(), off_t{ 4 } << 30), 0);
	// exactly the cap is read
	std::string full = entry;
	while (full.size() + 64 <= T10_TABLE_SIZE_MAX)
		full += std::string(63, '#') + "\n";
	write("big/full.conf",
	    full + std::string(T10_TABLE_SIZE_MAX - full.size() - 1, '#') + "\n");
	// and so is exactly the cap whose last line has no newline
	write("big/full-unended.conf", full + std::string(T10_TABLE_SIZE_MAX - full.size(), '#'));
	for (const auto &r : rows) {
		SCOPED_TRACE(r.name);
		t10_table_result out;
		ASSERT_EQ(t10_table_load(r.file.c_str(), r.dir.c_str(), &x, &out), 0);
		if (r.error.empty()) {
			EXPECT_EQ(out.nerrors, 0u) << out.errors[0];
			continue;
		}
		ASSERT_EQ(out.nerrors, 1u);
		EXPECT_EQ(std::string(out.errors[0]), r.error);
	}
	t10_table_result out;
	ASSERT_EQ(t10_table_load(shipped.c_str(), (dir_ + "/big").c_str(), &x, &out), 0);
	EXPECT_EQ(out.nmatches, 3u) << "the shipped entry, full.conf's and full-unended.conf's";
}

TEST_F(DriveTableFiles, ManyErrorsAreCountedAndTooManyFilesSaidSo)
{
	std::string many;
	for (int i = 0; i < 40; i++)
		many += "model X bogus\nmodel X wear 1 raw\n";
	std::string file = write("many.conf", many);
	const t10_drive_id x = ata("X", "");
	write("d/second.conf", "model X wear\n");
	t10_table_result out;
	ASSERT_EQ(t10_table_load(file.c_str(), (dir_ + "/d").c_str(), &x, &out), 0);
	EXPECT_EQ(out.nmatches, 40u);
	EXPECT_EQ(std::string(out.matches[T10_TABLE_NOTES - 1]), file + ":32");
	// a file's first errors, then how many more: a later file's still show
	ASSERT_EQ(out.nerrors, T10_TABLE_FILE_ERRORS + 2u);
	EXPECT_EQ(std::string(out.errors[T10_TABLE_FILE_ERRORS - 1]).substr(file.size()),
	    ":15: "
	    "unknown keyword \"bogus\" (expected firmware, wear, device-statistics, use-case or "
	    "dwpd)");
	EXPECT_EQ(std::string(out.errors[T10_TABLE_FILE_ERRORS]), file + ": 32 more errors");
	EXPECT_EQ(std::string(out.errors[T10_TABLE_FILE_ERRORS + 1]),
	    dir_ + "/d/second.conf:1: \"wear\" needs a value");

	for (int i = 0; i < T10_TABLE_FILES_MAX; i++)
		write("d/f" + std::to_string(i) + ".conf", "");
	ASSERT_EQ(t10_table_load(file.c_str(), (dir_ + "/d").c_str(), &x, &out), 0);
	EXPECT_EQ(std::string(out.errors[T10_TABLE_FILE_ERRORS + 1]),
	    dir_ +
		"/d: more than 256 "
		"table files: only 256 are read");
}

// The use case the plug-in answers for a rule: its label, else its rating's.
std::string use_case(const t10_drive_rule &rule)
{
	if (rule.label[0] != '\0')
		return rule.label;
	if (rule.dwpd_tenths < 0)
		return "";
	char *label = ssd_calculate_use_case(t10_table_rating(rule.dwpd_tenths));
	std::string out = label != nullptr ? label : "(no memory)";
	std::free(label);
	return out;
}

// The scale from drive writes per day to a label, on both sides of each
// boundary and at the figures vendors publish.
TEST(DriveTable, DwpdScaleClassesAsVendorsDo)
{
	const struct {
		const char *dwpd;
		int rating;
		const char *label;
	} rows[] = {
		{ "0", 0, "read-intensive" },
		{ "0.3", 0, "read-intensive" }, // 0.35 DWPD written to one decimal
		{ "1", 2, "read-intensive" },	// vendors' read-intensive
		{ "1.3", 3, "read-intensive" },
		{ "2.3", 5, "read-intensive" },
		{ "2.4", 6, "mixed-use" },
		{ "3", 7, "mixed-use" }, // vendors' mixed use
		{ "9.9", 24, "mixed-use" },
		{ "10", 25, "write-intensive" }, // vendors' write-intensive
		{ "1000", 2500, "write-intensive" },
	};
	for (const auto &r : rows) {
		SCOPED_TRACE(r.dwpd);
		std::string line = std::string("model X dwpd ") + r.dwpd;
		t10_table_entry e;
		char msg[160];
		ASSERT_EQ(t10_table_parse_line(line.data(), &e, msg, sizeof msg), 1) << msg;
		EXPECT_EQ(t10_table_rating(e.dwpd_tenths), r.rating);
		t10_drive_rule rule = {};
		rule.dwpd_tenths = -1;
		const t10_drive_id x = ata("X", "");
		ASSERT_EQ(t10_table_apply(&e, &x, &rule), 1);
		EXPECT_EQ(use_case(rule), r.label);
	}
	// an entry's own label wins over its rating
	std::string line = "model X use-case read-intensive dwpd 10";
	t10_table_entry e;
	char msg[160];
	ASSERT_EQ(t10_table_parse_line(line.data(), &e, msg, sizeof msg), 1) << msg;
	t10_drive_rule rule = {};
	const t10_drive_id x = ata("X", "");
	ASSERT_EQ(t10_table_apply(&e, &x, &rule), 1);
	EXPECT_EQ(rule.dwpd_tenths, 100);
	EXPECT_EQ(use_case(rule), "read-intensive");
}

// An entry matches drives of its class only; within a class, later entries
// (drop-ins after the shipped file) win, field by field.
TEST_F(DriveTableFiles, EntriesMatchTheirClassAndLaterOnesWin)
{
	const std::string shipped = write("shipped.conf",
	    "model \"ACME*\" wear 177 100-value dwpd 3\n"
	    "scsi-vendor ACME scsi-product \"ACME*\" dwpd 10\n"
	    "nvme-model \"ACME*\" use-case read-intensive\n");
	write("d/10-a.conf",
	    "scsi-vendor \"*\" scsi-product \"ACME S*\" scsi-revision \"A*\" "
	    "use-case mixed-use\n"
	    "nvme-model \"ACME N*\" nvme-firmware \"2*\" dwpd 10\n"
	    "model \"ACME*\" firmware \"B*\" use-case write-intensive\n");
	struct row {
		const char *name;
		t10_drive_id id;
		const char *use_case;
		std::string from; // the entry the use case comes from
		size_t matches;
	} rows[] = {
		{ "ATA", { T10_DRIVE_ATA, "", "ACME A1", "A1" }, "mixed-use", shipped + ":1", 1 },
		{ "ATA, later firmware entry", { T10_DRIVE_ATA, "", "ACME A1", "B1" },
		    "write-intensive", dir_ + "/d/10-a.conf:3", 2 },
		// the same strings as the ATA model: only the SCSI entry applies
		{ "SCSI", { T10_DRIVE_SCSI, "ACME", "ACME A1", "A1" }, "write-intensive",
		    shipped + ":2", 1 },
		{ "SCSI, drop-in wins", { T10_DRIVE_SCSI, "ACME", "ACME S1", "A001" }, "mixed-use",
		    dir_ + "/d/10-a.conf:1", 2 },
		{ "SCSI, other revision", { T10_DRIVE_SCSI, "ACME", "ACME S1", "B001" },
		    "write-intensive", shipped + ":2", 1 },
		{ "SCSI, other vendor", { T10_DRIVE_SCSI, "OTHER", "ACME S1", "A001" }, "mixed-use",
		    dir_ + "/d/10-a.conf:1", 1 },
		{ "NVMe", { T10_DRIVE_NVME, "", "ACME N1", "1.0" }, "read-intensive",
		    shipped + ":3", 1 },
		{ "NVMe, drop-in firmware", { T10_DRIVE_NVME, "", "ACME N1", "2.1" },
		    "write-intensive", dir_ + "/d/10-a.conf:2", 2 },
	};
	for (const auto &r : rows) {
		SCOPED_TRACE(r.name);
		t10_table_result out;
		ASSERT_EQ(t10_table_load(shipped.c_str(), (dir_ + "/d").c_str(), &r.id, &out), 0);
		EXPECT_EQ(out.nerrors, 0u) << out.errors[0];
		EXPECT_EQ(out.nmatches, r.matches);
		EXPECT_EQ(use_case(out.rule), r.use_case);
		EXPECT_EQ(std::string(out.use_case_from), r.from);
		// wear stays with ATA entries
		EXPECT_EQ(out.rule.attr, r.id.cls == T10_DRIVE_ATA ? 177 : 0);
	}
}

// The shipped ratings give each family its vendor's class, and nothing
// else is rated: not the 7.68 TB PM983 (its figure is "TBD"), not the
// OEM parts without the maker's prefix, not the next generation.
TEST(DriveTable, ShippedRatingsGiveTheVendorsClass)
{
	struct row {
		t10_drive_id id;
		const char *use_case; // "": no rating
		const char *label;    // the entry's own label, or ""
	} rows[] = {
		{ { T10_DRIVE_SCSI, "SEAGATE", "XS1600ME70004", "0004" }, "write-intensive",
		    "write-intensive" },
		{ { T10_DRIVE_SCSI, "SEAGATE", "XS3200LE70004", "0004" }, "mixed-use",
		    "mixed-use" },
		{ { T10_DRIVE_SCSI, "SEAGATE", "XS7680SE70004", "0004" }, "read-intensive",
		    "read-intensive" },
		{ { T10_DRIVE_SCSI, "SEAGATE", "XS15360TE70004", "0004" }, "read-intensive",
		    "read-intensive" },
		{ { T10_DRIVE_ATA, "", "INTEL SSDSC2BA800G3", "5DV10270" }, "write-intensive", "" },
		{ { T10_DRIVE_ATA, "", "INTEL SSDSC2BX800G4", "G2010150" }, "mixed-use", "" },
		{ { T10_DRIVE_ATA, "", "Samsung SSD 845DC PRO 400GB", "" }, "write-intensive", "" },
		{ { T10_DRIVE_ATA, "", "Samsung SSD 845DC EVO 960GB", "" }, "read-intensive", "" },
		{ { T10_DRIVE_ATA, "", "KINGSTON SEDC500M960G", "" }, "read-intensive", "" },
		{ { T10_DRIVE_NVME, "", "SAMSUNG MZQLB960HAJR-00007", "EDA5202Q" },
		    "read-intensive", "" },
		{ { T10_DRIVE_NVME, "", "SAMSUNG MZQLB1T9HAJR-00007", "" }, "read-intensive", "" },
		{ { T10_DRIVE_NVME, "", "SAMSUNG MZQLB3T8HALS-00007", "" }, "read-intensive", "" },
		{ { T10_DRIVE_NVME, "", "SAMSUNG MZQLB7T6HMLA-00007", "" }, "", "" },
		{ { T10_DRIVE_ATA, "", "SSDSC2BX800G4", "" }, "", "" },
		{ { T10_DRIVE_ATA, "", "INTEL SSDSC2BA800G4", "" }, "", "" },
		// a Seagate product pattern on another class matches nothing
		{ { T10_DRIVE_ATA, "", "XS1600ME70004", "" }, "", "" },
		{ { T10_DRIVE_SCSI, "OTHER", "XS1600ME70004", "" }, "", "" },
	};
	for (const auto &r : rows) {
		SCOPED_TRACE(r.id.model);
		t10_table_result out;
		ASSERT_EQ(t10_table_load(SSD_SHIPPED_TABLE, "/nonexistent", &r.id, &out), 0);
		EXPECT_EQ(out.nerrors, 0u) << out.errors[0];
		EXPECT_EQ(use_case(out.rule), r.use_case);
		EXPECT_STREQ(out.rule.label, r.label);
		EXPECT_EQ(out.use_case_from[0] != '\0', r.use_case[0] != '\0');
	}
}

// The shipped table parses without an error, every entry says something,
// and no entry names a rule the field reports showed does not hold.
TEST(DriveTable, ShippedTableIsClean)
{
	t10_table_result out;
	const t10_drive_id samsung = ata("Samsung SSD 850 PRO 256GB", "");
	ASSERT_EQ(t10_table_load(SSD_SHIPPED_TABLE, "/nonexistent", &samsung, &out), 0);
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
		const t10_drive_id id = ata(r.model, "");
		ASSERT_EQ(t10_table_load(SSD_SHIPPED_TABLE, "/nonexistent", &id, &out), 0);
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
	const char *family; // the capture's model string
	const char *figure; // "N % within 5" or "N % within 1", or "Device Statistics 255"
	const char *section;
	bool unreliable; // the capture finds its Device Statistics wrong (255)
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
			continue; // comments, and entries that give a use case only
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
