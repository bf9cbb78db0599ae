// SPDX-License-Identifier: MIT
// The generic plug-in on emulated drives: alone, beside a vendor-alone
// plug-in (each plug-in's state reaches its own methods and finalise, the
// vendor's answers win, nothing leaks), a drive that refuses log pages, and
// a method dispatched without an output list.
#include "libssd.h"
#include "libssd_lsi.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture.h"
#include "fixture_events.h"
#include "plugin_fixture.h"

namespace fs = std::filesystem;
using ssd_test::PluginDirTest;
using strings = std::vector<std::string>;

namespace {

// Runs libssd on drives described by text files, with the generic plug-in linked as t10.so into a
// plug-in directory that may also hold a vendor fixture as acme.so. The usual path is to fill that
// directory, open a handle with ssd_open, query it and close it, then compare result codes,
// answers, recorded plug-in events or the number of open descriptors. Links and fixtures have to
// be in place before ssd_open, since the handle is built from what is there. T10DriveTable reuses
// the helpers of T10Plugin but links a build that carries a drive table.
constexpr const char *vendor = "ACME";
constexpr const char *product = "X1";
// The generic plug-in reads 3 percent from this description, while the vendor fixture answers 42,
// so the number alone tells which plug-in answered.
const std::string used_3 = std::string(SSD_EXAMPLE_DRIVES) + "/ssd-used-3.txt";

class T10Plugin : public PluginDirTest {
protected:
	void SetUp() override
	{
		// The base set-up has to run first, because the link is created inside dir_.
		PluginDirTest::SetUp();
		fs::create_symlink(SSD_T10_PLUGIN, fs::path(dir_) / "t10.so");
	}

	// A drive description in the test's directory.
	std::string drive(const char *name, const char *text)
	{
		std::string path = dir_ + "/" + name;
		// The unnamed stream is destroyed at the end of this statement, which flushes and closes
		// the file before a caller hands the path to ssd_open. A second call with the same name
		// replaces the earlier text, so loops can reuse "drive.txt".
		std::ofstream(path) << text;
		return path;
	}

	static size_t open_descriptors()
	{
		size_t n = 0;
		// The iterator holds a descriptor of its own on /proc/self/fd while it counts. That adds
		// the same amount to each call, so two results can be compared, but a single result is not
		// the exact number held by the test.
		for ([[maybe_unused]] const auto &e : fs::directory_iterator("/proc/self/fd"))
			n++;
		return n;
	}
};

struct pair_case {
	const char *name;
	const char *vendor_fixture;
	uint_t endurance;      // the vendor's 42, or the generic plug-in's 3
	strings method_events; // what the two queries ran
};

TEST_F(T10Plugin, BesideAVendorPluginEachStateReachesItsOwnAndTheVendorWins)
{
	const pair_case cases[] = {
		{ "vendor answers both", "vendor_both", 42,
		    { "method endurance-func priv=vendor-state",
			"method ssd-use-case-func priv=vendor-state" } },
		{ "vendor answers the use case only", "vendor_use_case", 3,
		    { "method ssd-use-case-func priv=vendor-state" } },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		fs::remove(fs::path(dir_) / "acme.so");
		install("acme.so", c.vendor_fixture);
		fixture_reset();

		int err = -1;
		void *hdl = ssd_open(vendor, product, used_3.c_str(), &err);
		ASSERT_NE(hdl, nullptr);
		EXPECT_EQ(err, 0);
		uint_t endurance = 0;
		EXPECT_EQ(ssd_get_endurance(hdl, &endurance), 0);
		EXPECT_EQ(endurance, c.endurance);
		char *use_case = nullptr;
		EXPECT_EQ(ssd_get_ssd_use_case(hdl, &use_case), 0);
		EXPECT_STREQ(use_case, "write-intensive");
		free(use_case);
		ssd_close(hdl);

		strings want = { std::string("load ") + c.vendor_fixture,
			std::string("init ") + c.vendor_fixture };
		want.insert(want.end(), c.method_events.begin(), c.method_events.end());
		want.push_back(std::string("fini ") + c.vendor_fixture + " priv=vendor-state");
		want.push_back(std::string("unload ") + c.vendor_fixture);
		EXPECT_EQ(events(), want);
		EXPECT_EQ(fixture_live(), 0);
	}
}

TEST_F(T10Plugin, HundredOpensLeaveTheDescriptorCountFlat)
{
	struct count_case {
		const char *name;
		const char *vendor_fixture; // null: the generic plug-in alone
	};
	const count_case cases[] = {
		{ "generic alone", nullptr },
		{ "beside a vendor plug-in", "vendor_use_case" },
		{ "beside a vendor plug-in that answers everything", "vendor_both" },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		fs::remove(fs::path(dir_) / "acme.so");
		// A null fixture leaves acme.so absent after the removal above, so the first row runs with
		// the generic plug-in alone.
		if (c.vendor_fixture != nullptr)
			install("acme.so", c.vendor_fixture);
		// Taken before the first open, so even a descriptor that is opened once and then kept
		// would make the counts differ. One lost per open would show as 100 more.
		size_t before = open_descriptors();
		for (int i = 0; i < 100; i++) {
			int err = -1;
			void *hdl = ssd_open(vendor, product, used_3.c_str(), &err);
			// ASSERT leaves the whole test at the first failed open, so the message carries the
			// round and the error code.
			ASSERT_NE(hdl, nullptr) << "open " << i << ": " << err;
			uint_t endurance = 0;
			EXPECT_EQ(ssd_get_endurance(hdl, &endurance), 0);
			ssd_close(hdl);
		}
		EXPECT_EQ(open_descriptors(), before);
	}
}

TEST_F(T10Plugin, CallerReleasingTheMethodsFirstLeavesNothingBehind)
{
	install("acme.so", "vendor_use_case");
	size_t before = open_descriptors();
	int err = -1;
	void *hdl = ssd_open(vendor, product, used_3.c_str(), &err);
	ASSERT_NE(hdl, nullptr);
	// The caller empties the method list while the handle is still open, so ssd_close meets a
	// handle whose methods are already gone. It must neither release them again nor skip the
	// remaining clean-up, which the descriptor and live counts check.
	ssd_method_free_all(hdl);
	ssd_close(hdl);
	EXPECT_EQ(open_descriptors(), before);
	EXPECT_EQ(fixture_live(), 0);
}

TEST_F(T10Plugin, DriveRefusingLogPagesIsNotSupported)
{
	struct refuse_case {
		const char *name;
		const char *description;
		int err;
	};
	const refuse_case cases[] = {
		{ "Supported Log Pages refused",
		    "page 0x11\n 11 00 00 08 00 01 03 04 00 00 00 03\n"
		    "refuse 0x00\n",
		    SSDRC_NOT_SUPPORTED },
		{ "page 0x11 not listed", "page 0x2f\n 2f 00 00 00\n", SSDRC_NOT_SUPPORTED },
		{ "page 0x00 malformed", "page 0x00\n 00 00 00 09 11\n", LSIRC_VALIDATION_FAILED },
		{ "page 0x11 listed", "page 0x11\n 11 00 00 08 00 01 03 04 00 00 00 03\n", 0 },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		std::string path = drive("drive.txt", c.description);
		size_t before = open_descriptors();
		int err = -1;
		void *hdl = ssd_open(vendor, product, path.c_str(), &err);
		EXPECT_EQ(err, c.err);
		EXPECT_EQ(hdl != nullptr, c.err == 0);
		ssd_close(hdl);
		EXPECT_EQ(open_descriptors(), before);
	}
}

// With the generic plug-in alone a refused page list makes ssd_open fail; here the vendor plug-in
// is enough to open the drive. Endurance then has no method behind it, as this fixture answers the
// use case only, so the query reports that the method was not found.
TEST_F(T10Plugin, BesideAVendorPluginARefusingDriveStillOpens)
{
	install("acme.so", "vendor_use_case");
	std::string path = drive("drive.txt", "page 0x2f\n 2f 00 00 00\nrefuse 0x00\n");
	int err = -1;
	void *hdl = ssd_open(vendor, product, path.c_str(), &err);
	ASSERT_NE(hdl, nullptr) << err;
	EXPECT_EQ(err, 0);
	uint_t endurance = 0;
	EXPECT_EQ(ssd_get_endurance(hdl, &endurance), SSDRC_PLUGIN_METH_NOT_FOUND);
	char *use_case = nullptr;
	EXPECT_EQ(ssd_get_ssd_use_case(hdl, &use_case), 0);
	free(use_case);
	ssd_close(hdl);
}

TEST_F(T10Plugin, MethodWithoutAnOutputListFailsWithoutWritingThroughIt)
{
	int err = -1;
	auto *hdl = static_cast<ssd_t *>(ssd_open(vendor, product, used_3.c_str(), &err));
	ASSERT_NE(hdl, nullptr);
	// Calls the method directly with no place for its answer. The expected code is an error
	// result, not a crash, and the ordinary query below shows that the same handle still answers 3
	// afterwards.
	EXPECT_EQ(ssd_method_execute(hdl, SSD_ENDURANCE_FUNC, nullptr),
	    SSDRC_PLUGIN_METH_UNEXPECTED);
	uint_t endurance = 0;
	EXPECT_EQ(ssd_get_endurance(hdl, &endurance), 0);
	EXPECT_EQ(endurance, 3u);
	ssd_close(hdl);
}

// The generic plug-in built with the source tree's drive table and the test
// suite's drop-in directory (tests/data/t10-drives.d).
class T10DriveTable : public T10Plugin {
protected:
	void SetUp() override
	{
		// Calls the base class and not T10Plugin::SetUp, which would already have created t10.so;
		// creating the link a second time would throw.
		PluginDirTest::SetUp();
		fs::create_symlink(SSD_T10_TABLES_PLUGIN, fs::path(dir_) / "t10.so");
	}

	// Device Statistics page 00h listing page 07h, and page 07h with the
	// indicator at @percent and its flags @flags.
	static std::string stats(unsigned percent, unsigned flags)
	{
		char text[200];
		std::snprintf(text, sizeof text,
		    "ata-log 4 0\n01 00 00 00 00 00 00 00 02 00 07\n"
		    "ata-log 4 7\n01 00 07 00 00 00 00 00 %02x 00 00 00 00 00 00 %02x\n",
		    percent, flags);
		return text;
	}

	struct answer_case {
		const char *name;
		std::string description;
		int endurance_rc;
		int endurance;
		const char *source; // "endurance-source" of the method's answer
		int use_case_rc;
		const char *use_case; // null: not compared
	};

	// Opens the described drive and checks both answers.
	void check(const answer_case &c)
	{
		std::string path = drive("drive.txt", c.description.c_str());
		int err = -1;
		auto *hdl = static_cast<ssd_t *>(
		    ssd_open("ATA     ", "TEST SSD", path.c_str(), &err));
		ASSERT_NE(hdl, nullptr) << err;
		nvlist_t *out = nullptr;
		EXPECT_EQ(ssd_method_execute(hdl, SSD_ENDURANCE_FUNC, &out), c.endurance_rc);
		if (c.endurance_rc == 0) {
			int32_t v = -1;
			const char *source = nullptr;
			EXPECT_EQ(nvlist_lookup_int32(out, SSD_ENDURANCE, &v), 0);
			EXPECT_EQ(v, c.endurance);
			EXPECT_EQ(nvlist_lookup_string(out, "endurance-source",
				      const_cast<char **>(&source)),
			    0);
			EXPECT_STREQ(source, c.source);
		}
		nvlist_free(out);
		char *use_case = nullptr;
		EXPECT_EQ(ssd_get_ssd_use_case(hdl, &use_case), c.use_case_rc);
		if (c.use_case != nullptr) {
			EXPECT_STREQ(use_case, c.use_case);
		}
		free(use_case);
		ssd_close(hdl);
	}
};

TEST_F(T10DriveTable, SourceAndUseCaseComeFromTheTable)
{
	const std::string rows = "ata-smart-attributes\n177 0x13 080 080 000 12\n"
				 "233 0x32 050 050 000 0\n245 0x32 070 070 000 70\n";
	const answer_case cases[] = {
		// a label as given; a rating through ssd_calculate_use_case (3 DWPD)
		{ "label", "ata-model \"TEST SSD LABEL 1\"\n" + rows, 0, 20, "attribute 177", 0,
		    "mixed-use" },
		{ "rating", "ata-model \"TEST SSD DWPD 1\"\n" + rows, 0, 20, "attribute 177", 0,
		    "mixed-use" },
		// a rated drive without a wear figure still answers its use case
		{ "rating, an ata-model line alone", "ata-model \"TEST SSD RATED 1\"\n",
		    SSDRC_PLUGIN_METH_NOT_FOUND, -1, nullptr, 0, "mixed-use" },
		// a malformed statistics page list costs the wear figure, not the use case
		{ "rating, page 00h malformed",
		    "ata-model \"TEST SSD RATED 1\"\nata-log 4 0\n"
		    "00 00 05\n",
		    SSDRC_PLUGIN_METH_NOT_FOUND, -1, nullptr, 0, "mixed-use" },
		{ "label, SMART disabled",
		    "ata-model \"TEST SSD LABEL 1\"\nata-smart disabled\n"
		    "ata-smart-attributes\n177 80 80 0 0\n",
		    SSDRC_PLUGIN_METH_NOT_FOUND, -1, nullptr, 0, "mixed-use" },
		// a later file's wear wins; a firmware-scoped label wins over the rating
		{ "drop-ins in order", "ata-model \"TEST SSD ORDER 1\"\nrevision OLD1\n" + rows, 0,
		    30, "attribute 245", 0, "write-intensive" },
		{ "rating 0.3", "ata-model \"TEST SSD ORDER 1\"\nrevision NEW1\n" + rows, 0, 30,
		    "attribute 245", 0, "read-intensive" },
		// valid Device Statistics answer first; an invalid value falls back
		{ "statistics valid", "ata-model \"TEST SSD STATS 1\"\n" + stats(12, 0xC0) + rows,
		    0, 12, "device-statistics", SSDRC_PLUGIN_METH_NOT_FOUND, nullptr },
		{ "statistics not valid",
		    "ata-model \"TEST SSD STATS 1\"\n" + stats(12, 0x80) + rows, 0, 50,
		    "attribute 233", SSDRC_PLUGIN_METH_NOT_FOUND, nullptr },
		// the shipped SandForce entry: page 07h says 255, attribute 233 is read
		{ "unreliable statistics",
		    "ata-model \"INTEL SSDSC2CT120A3\"\n" + stats(255, 0xC0) + rows, 0, 50,
		    "attribute 233", SSDRC_PLUGIN_METH_NOT_FOUND, nullptr },
		{ "no table entry", "ata-model \"OTHER SSD\"\n" + stats(7, 0xC0) + rows, 0, 7,
		    "device-statistics", SSDRC_PLUGIN_METH_NOT_FOUND, nullptr },
		// the attribute's row is no reading: 1001 from the query
		{ "row not kept",
		    "ata-model \"TEST SSD LABEL 2\"\nata-smart-attributes\n"
		    "177 0 0 0 0\n",
		    SSDRC_NOT_SUPPORTED, -1, nullptr, 0, "mixed-use" },
		{ "attribute absent",
		    "ata-model \"TEST SSD LABEL 3\"\nata-smart-attributes\n"
		    "233 0x32 090 090 0 0\n",
		    SSDRC_NOT_SUPPORTED, -1, nullptr, 0, "mixed-use" },
		{ "corrupt sector", "ata-model \"TEST SSD LABEL 4\"\nata-smart-data\n01\n",
		    LSIRC_VALIDATION_FAILED, -1, nullptr, 0, "mixed-use" },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		check(c);
	}
}

// Drives shaped as the field reports show them (models, attribute rows as
// smartctl -x prints them, Device Statistics), answered by the shipped table.
TEST_F(T10DriveTable, FieldReportShapesAnswerAsTheirDrivesSay)
{
	const std::string heading =
	    "ata-smart-attributes\n"
	    "ID# ATTRIBUTE_NAME          FLAGS    VALUE WORST THRESH FAIL RAW_VALUE\n";
	const std::string repeats = heading +
	    "  1 Raw_Read_Error_Rate     POSR-K   100   100   050    -    0\n"
	    "246 Total_LBAs_Written      -O--CK   100   100   000    -    7\n"
	    "177 Wear_Leveling_Count     PO--C-   069   069   005    -    955\n"
	    "  1 Raw_Read_Error_Rate     POSR-K   099   099   050    -    3\n"
	    "246 Total_LBAs_Written      -O--CK   100   100   000    -    9\n";
	const answer_case cases[] = {
		// Seagate XA...LE10063: 243 as a 56-bit hex raw value, 177 the wear
		{ "56-bit raw value",
		    "ata-model \"XA960LE10063\"\n" + heading +
			"177 Wear_Leveling_Count     PO--CK   097   097   000    -    3\n"
			"243 Unknown_Attribute       PO--CK   100   100   000    -    0x071eab001a5590\n",
		    0, 3, "attribute 177", SSDRC_PLUGIN_METH_NOT_FOUND, nullptr },
		// Crucial CT240M500SSD1: a negative temperature; no entry, the statistics answer
		{ "negative raw value",
		    "ata-model \"Crucial_CT240M500SSD1\"\n" + stats(7, 0xC0) + heading +
			"194 Temperature_Celsius     -O---K   089   044   000    -    -11 (Min/Max -11/44)\n",
		    0, 7, "device-statistics", SSDRC_PLUGIN_METH_NOT_FOUND, nullptr },
		// Kingston SV300: valid statistics (at most 91) answer; 231 where they are missing
		{ "SV300 statistics",
		    "ata-model \"KINGSTON SV300S37A120G\"\n" + stats(9, 0xC0) + heading +
			"231 SSD_Life_Left           PO--C-   090   090   000    -    90\n"
			"233 SandForce_Internal      -O--CK   000   000   000    -    10304\n",
		    0, 9, "device-statistics", SSDRC_PLUGIN_METH_NOT_FOUND, nullptr },
		{ "SV300 without statistics",
		    "ata-model \"KINGSTON SV300S37A120G\"\n" + heading +
			"231 SSD_Life_Left           PO--C-   090   090   000    -    90\n"
			"233 SandForce_Internal      -O--CK   000   000   000    -    10304\n",
		    0, 10, "attribute 231", SSDRC_PLUGIN_METH_NOT_FOUND, nullptr },
		// Kingston SKC300: statistics that read 255 are skipped for 231
		{ "SKC300 reads 255",
		    "ata-model \"KINGSTON SKC300S37A60G\"\n" + stats(255, 0xC0) + heading +
			"231 SSD_Life_Left           PO--C-   094   094   000    -    94\n",
		    0, 6, "attribute 231", SSDRC_PLUGIN_METH_NOT_FOUND, nullptr },
		// ADATA SX900: no entry any more; its statistics answer as they are
		{ "SX900 statistics",
		    "ata-model \"ADATA SX900\"\n" + stats(0, 0xC0) + heading +
			"233 Media_Wearout_Indicator -O--CK   000   000   000    -    0\n",
		    0, 0, "device-statistics", SSDRC_PLUGIN_METH_NOT_FOUND, nullptr },
		// Crucial MX500 and Micron 5200: 202, 100 - VALUE
		{ "MX500",
		    "ata-model \"CT500MX500SSD1\"\n" + heading +
			"202 Percent_Lifetime_Remain ----CK   096   096   001    -    4\n",
		    0, 4, "attribute 202", SSDRC_PLUGIN_METH_NOT_FOUND, nullptr },
		{ "Micron 5200",
		    "ata-model \"Micron_5200_MTFDDAK960TDD\"\n" + heading +
			"202 Percent_Lifetime_Remain ----CK   099   099   001    -    1\n",
		    0, 1, "attribute 202", SSDRC_PLUGIN_METH_NOT_FOUND, nullptr },
		// OEM Intel: 245 answers, not the 233 beside it
		{ "OEM Intel",
		    "ata-model \"SSDSC2BB120G7R\"\n" + heading +
			"233 Media_Wearout_Indicator -O--CK   100   100   000    -    0\n"
			"245 Unknown_Attribute       PO--CK   097   097   000    -    97\n",
		    0, 3, "attribute 245", SSDRC_PLUGIN_METH_NOT_FOUND, nullptr },
		// IDs 1 and 246 repeated, as real drives list them: the wear still reads
		{ "repeated IDs", "ata-model \"SAMSUNG MZ7LM480HCHP-00003\"\n" + repeats, 0, 31,
		    "attribute 177", SSDRC_PLUGIN_METH_NOT_FOUND, nullptr },
		{ "wear ID repeated with another value",
		    "ata-model \"SAMSUNG MZ7LM480HCHP-00003\"\n" + repeats +
			"177 Wear_Leveling_Count     PO--C-   070   070   005    -    950\n",
		    LSIRC_VALIDATION_FAILED, -1, nullptr, SSDRC_PLUGIN_METH_NOT_FOUND, nullptr },
		// a VALUE above 100 under 100 - VALUE is no reading
		{ "VALUE 101",
		    "ata-model \"Samsung SSD 850 EVO 500GB\"\n" + heading +
			"177 Wear_Leveling_Count     PO--C-   101   101   000    -    0\n",
		    SSDRC_NOT_SUPPORTED, -1, nullptr, SSDRC_PLUGIN_METH_NOT_FOUND, nullptr },
		{ "VALUE 100",
		    "ata-model \"Samsung SSD 850 EVO 500GB\"\n" + heading +
			"177 Wear_Leveling_Count     PO--C-   100   100   000    -    0\n",
		    0, 0, "attribute 177", SSDRC_PLUGIN_METH_NOT_FOUND, nullptr },
		// the whole firmware revision reaches the table's firmware pattern
		{ "eight-character firmware",
		    "ata-model \"TEST SSD FIRMWARE\"\nata-firmware EXM02B6Q\n" + heading +
			"177 Wear_Leveling_Count     PO--C-   088   088   000    -    12\n",
		    0, 12, "attribute 177", SSDRC_PLUGIN_METH_NOT_FOUND, nullptr },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		check(c);
	}
}

// The example drives of these shapes answer as their comments say.
TEST_F(T10DriveTable, ExampleDrivesOfFieldReportShapesAnswerAsDocumented)
{
	const auto text = [](const char *name) {
		std::ifstream in(std::string(SSD_EXAMPLE_DRIVES) + "/" + name);
		EXPECT_TRUE(in.good()) << name;
		return std::string(std::istreambuf_iterator<char>(in),
		    std::istreambuf_iterator<char>());
	};
	const answer_case cases[] = {
		{ "sata-seagate-56-bit-raw.txt", text("sata-seagate-56-bit-raw.txt"), 0, 3,
		    "attribute 177", SSDRC_PLUGIN_METH_NOT_FOUND, nullptr },
		{ "sata-kingston-sv300.txt", text("sata-kingston-sv300.txt"), 0, 9,
		    "device-statistics", SSDRC_PLUGIN_METH_NOT_FOUND, nullptr },
		{ "sata-intel-dc-attributes.txt", text("sata-intel-dc-attributes.txt"), 0, 3,
		    "attribute 245", SSDRC_PLUGIN_METH_NOT_FOUND, nullptr },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		check(c);
	}
}

// Each family the shipped table rates, as an emulated drive of its class,
// answers its vendor's class through ssd_get_ssd_use_case(); the NVMe one
// by its whole model number, which the standard INQUIRY data cuts.
TEST_F(T10DriveTable, EveryRatedFamilyAnswersItsVendorsClass)
{
	const std::string page = "page 0x11\n11 00 00 08 00 01 03 04 00 00 00 01\n";
	const auto sas = [&page](const char *inquiry_product) {
		return std::string("vendor \"SEAGATE \"\nproduct \"") + inquiry_product +
		    "\"\nrevision \"0004\"\n" + page;
	};
	const auto nvme = [](const char *model) {
		return std::string("nvme-model \"") + model +
		    "\"\nnvme-firmware \"EDA5202Q\"\n"
		    "nvme-smart-log\n00000000: 0041 0164 0a01 0000\n";
	};
	const struct {
		const char *name;
		std::string description;
		const char *use_case;
	} families[] = {
		{ "Nytro 3731", sas("XS1600ME70004"), "write-intensive" },
		{ "Nytro 3531", sas("XS3200LE70004"), "mixed-use" },
		{ "Nytro 3331", sas("XS7680SE70004"), "read-intensive" },
		{ "Nytro 3131", sas("XS15360TE70004"), "read-intensive" },
		{ "DC S3700", "ata-model \"INTEL SSDSC2BA800G3\"\n", "write-intensive" },
		{ "DC S3610", "ata-model \"INTEL SSDSC2BX800G4\"\n", "mixed-use" },
		{ "845DC PRO", "ata-model \"Samsung SSD 845DC PRO 400GB\"\n", "write-intensive" },
		{ "845DC EVO", "ata-model \"Samsung SSD 845DC EVO 960GB\"\n", "read-intensive" },
		{ "DC500M", "ata-model \"KINGSTON SEDC500M960G\"\n", "read-intensive" },
		{ "PM983 960 GB", nvme("SAMSUNG MZQLB960HAJR-00007"), "read-intensive" },
		{ "PM983 1.92 TB", nvme("SAMSUNG MZQLB1T9HAJR-00007"), "read-intensive" },
		{ "PM983 3.84 TB", nvme("SAMSUNG MZQLB3T8HALS-00007"), "read-intensive" },
	};
	for (const auto &f : families) {
		SCOPED_TRACE(f.name);
		std::string path = drive("drive.txt", f.description.c_str());
		int err = -1;
		void *hdl = ssd_open("SEAGATE", "X", path.c_str(), &err);
		ASSERT_NE(hdl, nullptr) << err;
		char *use_case = nullptr;
		EXPECT_EQ(ssd_get_ssd_use_case(hdl, &use_case), 0);
		EXPECT_STREQ(use_case, f.use_case);
		free(use_case);
		ssd_method_free_all(hdl);
		ssd_close(hdl);
	}
}

TEST_F(T10DriveTable, DrivesNeitherSourceServesAreNotSupported)
{
	struct decline_case {
		const char *name;
		std::string description;
		int err;
	} cases[] = {
		// the entry names 233 and no use case, but SMART is disabled and there are
		// no statistics
		{ "SMART disabled",
		    "ata-model \"TEST SSD STATS 1\"\nata-smart disabled\n"
		    "ata-smart-attributes\n233 80 80 0 0\n",
		    SSDRC_NOT_SUPPORTED },
		{ "no entry, no statistics",
		    "ata-model \"OTHER SSD\"\nata-smart-attributes\n"
		    "177 80 80 0 0\n",
		    SSDRC_NOT_SUPPORTED },
		// page 00h all zeros: no statistics, not a malformed page
		{ "page 00h zeros", "ata-model \"OTHER SSD\"\nata-log 4 0\n00\n",
		    SSDRC_NOT_SUPPORTED },
		{ "page 00h malformed", "ata-model \"OTHER SSD\"\nata-log 4 0\n00 00 05\n",
		    LSIRC_VALIDATION_FAILED },
		// Intel-branded 233 and Toshiba 233 agree too rarely for an entry
		{ "Intel-branded without statistics",
		    "ata-model \"INTEL SSDSC2KB480G8\"\n"
		    "ata-smart-attributes\n233 096 096 000 0\n",
		    SSDRC_NOT_SUPPORTED },
		{ "Toshiba without statistics",
		    "ata-model \"THNSF81D60CSE\"\n"
		    "ata-smart-attributes\n233 100 100 000 710454\n",
		    SSDRC_NOT_SUPPORTED },
		// only the whole firmware matches the entry: four characters do not
		{ "four-character firmware",
		    "ata-model \"TEST SSD FIRMWARE\"\nrevision 2B6Q\n"
		    "ata-smart-attributes\n177 088 088 000 12\n",
		    SSDRC_NOT_SUPPORTED },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		std::string path = drive("drive.txt", c.description.c_str());
		int err = -1;
		void *hdl = ssd_open("ATA     ", "TEST SSD", path.c_str(), &err);
		EXPECT_EQ(hdl, nullptr);
		EXPECT_EQ(err, c.err);
	}
}

// A drive no entry matches is traced as its class names it, with the
// identity the table was matched against.
TEST_F(T10DriveTable, AnUnmatchedDriveIsTracedAsItsClassNamesIt)
{
	const struct {
		const char *name;
		std::string path;
		const char *vendor, *product;
		const char *line;
	} cases[] = {
		{ "SCSI", used_3, "NONAME  ", "STD SSD 960G    ",
		    "t10_load_table: no entry matches SCSI vendor \"NONAME\" product \"STD SSD "
		    "960G\" revision \"1.00\"\n" },
		{ "ATA",
		    drive("ata.txt",
			"ata-model \"OTHER SSD\"\nata-firmware \"XY12\"\nata-smart-attributes\n"
			"177 80 80 0 0\n"),
		    "ATA     ", "OTHER SSD",
		    "t10_load_table: no entry matches \"OTHER SSD\" firmware \"XY12\"\n" },
		{ "NVMe", std::string(SSD_EXAMPLE_DRIVES) + "/nvme-ssd-used-12.txt", "NVMe    ",
		    "EXAMPLE NVME SSD",
		    "t10_load_table: no entry matches NVMe model \"EXAMPLE NVME SSD 1TB\" firmware "
		    "\"1.2.0\"\n" },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		ssd_set_debug(B_TRUE);
		const std::string out = ssd_test::capture_stdout([&] {
			int err = -1;
			void *hdl = ssd_open(c.vendor, c.product, c.path.c_str(), &err);
			ssd_method_free_all(hdl);
			ssd_close(hdl);
		});
		ssd_set_debug(B_FALSE);
		EXPECT_NE(out.find(c.line), std::string::npos) << out;
	}
}

} // namespace
