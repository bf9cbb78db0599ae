// SPDX-License-Identifier: MIT
// ssd-health end to end, its renderings: the table, JSON and Prometheus
// text of the example drives, the sources of each answer, rated drives'
// use cases, and bytes no terminal or parser should get.
#include "tool_e2e.h"

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

namespace {

// Runs ssd-health over the example drives and compares its table, JSON and Prometheus text with
// the expected output, mostly character by character. This list feeds the first three tests, and
// its order is the order of their expected rows, so a drive added here needs a row at the same
// place in each. Later tests pick smaller sets to check where an answer came from, or write a
// drive description of their own to check how awkward bytes are shown. Expected line numbers in
// the shipped drive table are looked up at run time, not written down.
const std::string all_drives =
    "example-vendor.txt hdd.txt sata-aborts-logs.txt sata-hdd.txt "
    "sata-ssd-not-valid.txt sata-ssd-reports-255.txt "
    "sata-ssd-smart-only.txt sata-ssd-used-100.txt sata-ssd-used-7.txt "
    "ssd-malformed.txt ssd-reports-255.txt ssd-used-100.txt ssd-used-3.txt";

TEST_F(ToolEndToEnd, TableGivesTheDocumentedAnswers)
{
	// Columns are as wide as their widest cell: the malformed drive's 64-character message sets
	// the width of ENDURANCE USED, so rewording it moves the last column of every row.
	run_result r = run(all_drives);
	EXPECT_EQ(r.status, 1) << "the malformed page is a failure; the drives not served are none";
	// The last column tells two cases apart. A drive that libssd declines shows "-", while one
	// that was opened but has no use case shows "not reported", as sata-ssd-not-valid.txt does
	// although its endurance is not supported either.
	EXPECT_EQ(r.out,
	    R"(DEVICE                    VENDOR   PRODUCT         ENDURANCE USED                                                    USE CASE
example-vendor.txt        EXAMPLE  DEMO SSD 1000   42%                                                               write-intensive
hdd.txt                   NONAME   STD HDD 4TB     device is not supported (code 1001)                               -
sata-aborts-logs.txt      ATA      QEMU HARDDISK   device is not supported (code 1001)                               -
sata-hdd.txt              ATA      SATA HDD 4TB    device is not supported (code 1001)                               -
sata-ssd-not-valid.txt    ATA      SATA SSD 240G   device is not supported (code 1001)                               not reported
sata-ssd-reports-255.txt  ATA      SATA SSD 1920G  100%                                                              not reported
sata-ssd-smart-only.txt   ATA      SATA SSD 128G   12%                                                               not reported
sata-ssd-used-100.txt     ATA      SATA SSD 960G   100%                                                              not reported
sata-ssd-used-7.txt       ATA      SATA SSD 480G   7%                                                                not reported
ssd-malformed.txt         NONAME   BROKEN SSD      data returned from device differed from expectations (code 4004)  not reported
ssd-reports-255.txt       NONAME   STD SSD 480G    100%                                                              not reported
ssd-used-100.txt          NONAME   STD SSD 1920G   100%                                                              not reported
ssd-used-3.txt            NONAME   STD SSD 960G    3%                                                                not reported
)");
}

TEST_F(ToolEndToEnd, JsonParsesWithAnswersAndStatuses)
{
	// The status is 1 because of the malformed page, but the document must still be complete and
	// parse.
	run_result r = run("--json " + all_drives);
	EXPECT_EQ(r.status, 1);
	nlohmann::json top = nlohmann::json::parse(r.out);
	ASSERT_TRUE(top.is_object());
	// top is not const, so operator[] on a missing key inserts null instead of failing; the
	// comparisons and type checks here are what catch an absent member.
	EXPECT_EQ(top["tool"], "ssd-health");
	EXPECT_TRUE(top["version"].is_string());
	EXPECT_EQ(top["format_version"], 1);
	// Only the type is checked, since the value differs from run to run.
	EXPECT_TRUE(top["run_timestamp_seconds"].is_number_integer());
	const nlohmann::json &doc = top["devices"];
	ASSERT_TRUE(doc.is_array());
	// The loop below indexes rows by position up to doc.size(), so a longer array would read past
	// the end of rows; the assertion ends the test first.
	ASSERT_EQ(doc.size(), 13u);

	// One expected device object. Vendor, product and revision keep INQUIRY's padding to 8, 16 and
	// 4 characters, because JSON passes them on untrimmed, unlike the table and the Prometheus
	// labels.
	struct want {
		const char *device, *vendor, *product, *revision;
		// 0 cannot stand for null here, as it is a valid reading of a new drive.
		int endurance; // -1: null
		const char *endurance_status;
		int endurance_code;   // 0: null
		const char *use_case; // null: none
		const char *use_case_status;
		int use_case_code;
	} rows[] = {
		{ "example-vendor.txt", "EXAMPLE ", "DEMO SSD 1000   ", "E001", 42, "answered", 0,
		    "write-intensive", "answered", 0 },
		{ "hdd.txt", "NONAME  ", "STD HDD 4TB     ", "A1B2", -1, "not_supported", 1001,
		    nullptr, "not_supported", 1001 },
		{ "sata-aborts-logs.txt", "ATA     ", "QEMU HARDDISK   ", "2.5+", -1,
		    "not_supported", 1001, nullptr, "not_supported", 1001 },
		{ "sata-hdd.txt", "ATA     ", "SATA HDD 4TB    ", "HD01", -1, "not_supported", 1001,
		    nullptr, "not_supported", 1001 },
		{ "sata-ssd-not-valid.txt", "ATA     ", "SATA SSD 240G   ", "SV01", -1,
		    "not_supported", 1001, nullptr, "not_reported", 1005 },
		{ "sata-ssd-reports-255.txt", "ATA     ", "SATA SSD 1920G  ", "SV02", 100,
		    "answered", 0, nullptr, "not_reported", 1005 },
		{ "sata-ssd-smart-only.txt", "ATA     ", "SATA SSD 128G   ", "S100", 12, "answered",
		    0, nullptr, "not_reported", 1005 },
		{ "sata-ssd-used-100.txt", "ATA     ", "SATA SSD 960G   ", "SV01", 100, "answered",
		    0, nullptr, "not_reported", 1005 },
		{ "sata-ssd-used-7.txt", "ATA     ", "SATA SSD 480G   ", "SV01", 7, "answered", 0,
		    nullptr, "not_reported", 1005 },
		{ "ssd-malformed.txt", "NONAME  ", "BROKEN SSD      ", "0.1 ", -1, "malformed",
		    4004, nullptr, "not_reported", 1005 },
		{ "ssd-reports-255.txt", "NONAME  ", "STD SSD 480G    ", "1.00", 100, "answered", 0,
		    nullptr, "not_reported", 1005 },
		{ "ssd-used-100.txt", "NONAME  ", "STD SSD 1920G   ", "1.00", 100, "answered", 0,
		    nullptr, "not_reported", 1005 },
		{ "ssd-used-3.txt", "NONAME  ", "STD SSD 960G    ", "1.00", 3, "answered", 0,
		    nullptr, "not_reported", 1005 },
	};
	// A default-constructed json is null, so code(0) gives null for an answered question and
	// code(1005) gives the number 1005.
	const auto code = [](int c) { return c == 0 ? nlohmann::json() : nlohmann::json(c); };
	for (size_t i = 0; i < doc.size(); i++) {
		const auto &got = doc[i];
		const auto &w = rows[i];
		SCOPED_TRACE(w.device);
		EXPECT_EQ(got["device"], w.device);
		EXPECT_EQ(got["vendor"], w.vendor);
		EXPECT_EQ(got["product"], w.product);
		EXPECT_EQ(got["revision"], w.revision);
		// Drive descriptions without a serial refuse the page: null, no error.
		EXPECT_TRUE(got["serial"].is_null());
		// Both branches are json values, so a row with -1 compares against null and not against
		// the number -1.
		EXPECT_EQ(got["endurance_used_percent"],
		    w.endurance < 0 ? nlohmann::json() : nlohmann::json(w.endurance));
		EXPECT_EQ(got["endurance_status"], w.endurance_status);
		EXPECT_EQ(got["endurance_code"], code(w.endurance_code));
		// The pointer is tested before it becomes a json string, because a string cannot be built
		// from a null pointer.
		EXPECT_EQ(got["use_case"],
		    w.use_case ? nlohmann::json(w.use_case) : nlohmann::json());
		EXPECT_EQ(got["use_case_status"], w.use_case_status);
		EXPECT_EQ(got["use_case_code"], code(w.use_case_code));
		// Only a real failure is an error: not a hard disk, not a missing use case.
		EXPECT_EQ(got["use_case_error"].is_null(), true);
		// The two sides are equal when an error object is present for the malformed status and
		// absent for the others. The std::string makes this a comparison of text, not of pointers.
		EXPECT_EQ(got["endurance_error"].is_null(),
		    std::string(w.endurance_status) != "malformed");
	}
	// Index 9 is ssd-malformed.txt, the tenth name in all_drives. The nested braces build an
	// object from key and value pairs, and the message leaves out the "(code 4004)" that the table
	// appends, since the code has a member of its own.
	EXPECT_EQ(doc[9]["endurance_error"],
	    (nlohmann::json{ { "code", 4004 },
		{ "message", "data returned from device differed from expectations" } }));
}

// The timestamp changes each run; everything else is fixed.
std::string without_timestamp(std::string text)
{
	// The leading newline ties the match to the sample line; the HELP and TYPE lines hold the same
	// name, but after other text. The trailing space puts the end of the key right before the
	// value.
	const std::string key = "\nssd_health_last_run_timestamp_seconds ";
	const size_t at = text.find(key);
	// The search for the end of the line starts at at + 1 to step over the newline that belongs to
	// the key. With the 39-character key at 100 and the next newline at 149, 149 - 100 - 39 = 10
	// digits are replaced by "T".
	if (at != std::string::npos)
		text.replace(at + key.size(), text.find('\n', at + 1) - at - key.size(), "T");
	// Text without the sample comes back unchanged, so the caller's comparison fails and shows it.
	return text;
}

TEST_F(ToolEndToEnd, PrometheusTextHasStatusesForEveryQuestionAndSamplesForAnswers)
{
	// The malformed drive makes the run fail, yet the metrics of the other drives must be written
	// in full.
	run_result r = run("--prometheus " + all_drives);
	EXPECT_EQ(r.status, 1);
	// The whole text is compared, so the order of metrics, the help texts and the version label
	// are fixed too, and a new version number needs a change here. Each of the 13 devices has two
	// ssd_query_answered samples, but only the 8 that answered have an endurance sample: a 0 for
	// the other 5 would read as a new drive.
	EXPECT_EQ(without_timestamp(r.out),
	    R"(# HELP ssd_health_info The ssd-health version that wrote these metrics (always 1).
# TYPE ssd_health_info gauge
ssd_health_info{version="1.0.0"} 1
# HELP ssd_health_last_run_timestamp_seconds When ssd-health started the run, in seconds since the epoch.
# TYPE ssd_health_last_run_timestamp_seconds gauge
ssd_health_last_run_timestamp_seconds T
# HELP ssd_health_devices Devices the run asked.
# TYPE ssd_health_devices gauge
ssd_health_devices 13
# HELP ssd_device_info Identity of a device as it reports it, trimmed of spaces (always 1).
# TYPE ssd_device_info gauge
ssd_device_info{device="example-vendor.txt",vendor="EXAMPLE",product="DEMO SSD 1000",revision="E001",serial=""} 1
ssd_device_info{device="hdd.txt",vendor="NONAME",product="STD HDD 4TB",revision="A1B2",serial=""} 1
ssd_device_info{device="sata-aborts-logs.txt",vendor="ATA",product="QEMU HARDDISK",revision="2.5+",serial=""} 1
ssd_device_info{device="sata-hdd.txt",vendor="ATA",product="SATA HDD 4TB",revision="HD01",serial=""} 1
ssd_device_info{device="sata-ssd-not-valid.txt",vendor="ATA",product="SATA SSD 240G",revision="SV01",serial=""} 1
ssd_device_info{device="sata-ssd-reports-255.txt",vendor="ATA",product="SATA SSD 1920G",revision="SV02",serial=""} 1
ssd_device_info{device="sata-ssd-smart-only.txt",vendor="ATA",product="SATA SSD 128G",revision="S100",serial=""} 1
ssd_device_info{device="sata-ssd-used-100.txt",vendor="ATA",product="SATA SSD 960G",revision="SV01",serial=""} 1
ssd_device_info{device="sata-ssd-used-7.txt",vendor="ATA",product="SATA SSD 480G",revision="SV01",serial=""} 1
ssd_device_info{device="ssd-malformed.txt",vendor="NONAME",product="BROKEN SSD",revision="0.1",serial=""} 1
ssd_device_info{device="ssd-reports-255.txt",vendor="NONAME",product="STD SSD 480G",revision="1.00",serial=""} 1
ssd_device_info{device="ssd-used-100.txt",vendor="NONAME",product="STD SSD 1920G",revision="1.00",serial=""} 1
ssd_device_info{device="ssd-used-3.txt",vendor="NONAME",product="STD SSD 960G",revision="1.00",serial=""} 1
# HELP ssd_query_answered Whether a device answered a question (1) or not (0); status says why.
# TYPE ssd_query_answered gauge
ssd_query_answered{device="example-vendor.txt",question="endurance",status="answered"} 1
ssd_query_answered{device="example-vendor.txt",question="use_case",status="answered"} 1
ssd_query_answered{device="hdd.txt",question="endurance",status="not_supported"} 0
ssd_query_answered{device="hdd.txt",question="use_case",status="not_supported"} 0
ssd_query_answered{device="sata-aborts-logs.txt",question="endurance",status="not_supported"} 0
ssd_query_answered{device="sata-aborts-logs.txt",question="use_case",status="not_supported"} 0
ssd_query_answered{device="sata-hdd.txt",question="endurance",status="not_supported"} 0
ssd_query_answered{device="sata-hdd.txt",question="use_case",status="not_supported"} 0
ssd_query_answered{device="sata-ssd-not-valid.txt",question="endurance",status="not_supported"} 0
ssd_query_answered{device="sata-ssd-not-valid.txt",question="use_case",status="not_reported"} 0
ssd_query_answered{device="sata-ssd-reports-255.txt",question="endurance",status="answered"} 1
ssd_query_answered{device="sata-ssd-reports-255.txt",question="use_case",status="not_reported"} 0
ssd_query_answered{device="sata-ssd-smart-only.txt",question="endurance",status="answered"} 1
ssd_query_answered{device="sata-ssd-smart-only.txt",question="use_case",status="not_reported"} 0
ssd_query_answered{device="sata-ssd-used-100.txt",question="endurance",status="answered"} 1
ssd_query_answered{device="sata-ssd-used-100.txt",question="use_case",status="not_reported"} 0
ssd_query_answered{device="sata-ssd-used-7.txt",question="endurance",status="answered"} 1
ssd_query_answered{device="sata-ssd-used-7.txt",question="use_case",status="not_reported"} 0
ssd_query_answered{device="ssd-malformed.txt",question="endurance",status="malformed"} 0
ssd_query_answered{device="ssd-malformed.txt",question="use_case",status="not_reported"} 0
ssd_query_answered{device="ssd-reports-255.txt",question="endurance",status="answered"} 1
ssd_query_answered{device="ssd-reports-255.txt",question="use_case",status="not_reported"} 0
ssd_query_answered{device="ssd-used-100.txt",question="endurance",status="answered"} 1
ssd_query_answered{device="ssd-used-100.txt",question="use_case",status="not_reported"} 0
ssd_query_answered{device="ssd-used-3.txt",question="endurance",status="answered"} 1
ssd_query_answered{device="ssd-used-3.txt",question="use_case",status="not_reported"} 0
# HELP ssd_endurance_used_percent SSD endurance used in percent (0 = new, 100 = worn out), from the drive's endurance indicator.
# TYPE ssd_endurance_used_percent gauge
ssd_endurance_used_percent{device="example-vendor.txt"} 42
ssd_endurance_used_percent{device="sata-ssd-reports-255.txt"} 100
ssd_endurance_used_percent{device="sata-ssd-smart-only.txt"} 12
ssd_endurance_used_percent{device="sata-ssd-used-100.txt"} 100
ssd_endurance_used_percent{device="sata-ssd-used-7.txt"} 7
ssd_endurance_used_percent{device="ssd-reports-255.txt"} 100
ssd_endurance_used_percent{device="ssd-used-100.txt"} 100
ssd_endurance_used_percent{device="ssd-used-3.txt"} 3
# HELP ssd_use_case_info SSD use case as reported by the drive's plug-in, and where it came from (always 1).
# TYPE ssd_use_case_info gauge
ssd_use_case_info{device="example-vendor.txt",use_case="write-intensive",source="vendor plug-in"} 1
)");
}

// The source of each answer, in --wide and JSON, with each command sent once:
// the plug-in's answer is read for its source and handed to the query.
TEST_F(ToolEndToEnd, WideAndJsonNameTheSourceOfEachAnswer)
{
	// The set covers an attribute, the Device Statistics, the Solid State Media page of a SCSI and
	// of an NVMe drive, and a hard disk that has no source.
	const std::string drives = "sata-sandforce-255.txt sata-ssd-used-7.txt ssd-used-3.txt "
				   "hdd.txt nvme-ssd-reports-255.txt";
	// The hard disk is not supported, which is no failure, so the status stays 0.
	run_result r = run("--wide " + drives);
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out,
	    R"(DEVICE                    VENDOR  PRODUCT           REVISION  SERIAL      ENDURANCE USED                       SOURCE             USE CASE      USE CASE SOURCE
sata-sandforce-255.txt    ATA     INTEL SSDSC2CT12  300i      -           21%                                  attribute 233      not reported  -
sata-ssd-used-7.txt       ATA     SATA SSD 480G     SV01      -           7%                                   device-statistics  not reported  -
ssd-used-3.txt            NONAME  STD SSD 960G      1.00      -           3%                                   solid-state-media  not reported  -
hdd.txt                   NONAME  STD HDD 4TB       A1B2      -           device is not supported (code 1001)  -                  -             -
nvme-ssd-reports-255.txt  NVMe    EXAMPLE NVME SSD  3.1       EXN0000255  100%                                 solid-state-media  not reported  -
)");
	r = run("--json " + drives);
	const nlohmann::json doc = nlohmann::json::parse(r.out)["devices"];
	// The loop below indexes want by the same position, so the sizes must agree before it starts.
	ASSERT_EQ(doc.size(), 5u);
	// The nullptr becomes a json null, which is what the hard disk must have in place of a source.
	const nlohmann::json want[] = { "attribute 233", "device-statistics", "solid-state-media",
		nullptr, "solid-state-media" };
	for (size_t i = 0; i < doc.size(); i++)
		EXPECT_EQ(doc[i]["endurance_source"], want[i]) << doc[i];
	EXPECT_EQ(doc[0]["endurance_used_percent"], 21);
	// The last drive reports 255. Reading the plug-in's answer early for its source must not let
	// that raw value past the query's limit of 100.
	EXPECT_EQ(doc[4]["endurance_used_percent"], 100) << "the query still clamps 255";

	// This drive is answered by an attribute that is fetched at the query, so asking once for the
	// source and again for the percentage would show up here as two reads. The loop moves p one
	// past each match so that the next search finds a later one.
	r = run("--debug sata-samsung-attribute-only.txt 2>&1");
	size_t reads = 0;
	for (size_t p = 0; (p = r.out.find("SMART READ DATA: cdb", p)) != std::string::npos; p++)
		reads++;
	EXPECT_EQ(reads, 1u) << r.out;
}

// "FILE:LINE" of the shipped table's line that starts with @entry.
std::string shipped_entry(const std::string &entry)
{
	// Lines are counted from 1, with comments and blank lines included, and the first match wins.
	// rfind with position 0 can match only at the start of a line, so an entry on the third line
	// gives the path followed by ":3". Looking the number up keeps the tests valid when entries
	// are added above.
	std::ifstream in(SSD_SHIPPED_TABLE);
	std::string line;
	for (unsigned n = 1; std::getline(in, line); n++)
		if (line.rfind(entry, 0) == 0)
			return std::string(SSD_SHIPPED_TABLE) + ":" + std::to_string(n);
	// ADD_FAILURE records the failure without returning, which the ASSERT macros cannot do in a
	// function that returns a value. The test is already failed when the empty string reaches its
	// comparisons.
	ADD_FAILURE() << "no entry " << entry;
	return "";
}

// One rated family of each class, from the shipped table: its vendor's use
// case and the entry it comes from, in every rendering.
TEST_F(ToolEndToEnd, RatedDrivesOfEachClassShowTheirUseCaseAndItsSource)
{
	const std::string drives = "sas-seagate-nytro-3731.txt sata-intel-dc-s3610.txt "
				   "nvme-samsung-pm983.txt";
	// The prefixes are compared character by character with the table, so the two spaces between
	// the fields and the quotes must stay as the table has them.
	const std::string sas = shipped_entry("scsi-vendor SEAGATE  scsi-product \"XS*ME7*\"");
	const std::string sata = shipped_entry("model \"INTEL SSDSC2BX*G4\"");
	const std::string nvme = shipped_entry("nvme-model \"SAMSUNG MZQLB960HAJR*\"");
	run_result r = run("--json " + drives);
	EXPECT_EQ(r.status, 0);
	const nlohmann::json doc = nlohmann::json::parse(r.out)["devices"];
	ASSERT_EQ(doc.size(), 3u);
	// Rows follow the order of drives, one each for SCSI, ATA and NVMe, and each use case must
	// name the table entry that rated the drive.
	const struct {
		int percent;
		const char *use_case;
		std::string source;
	} want[] = { { 1, "write-intensive", sas }, { 2, "mixed-use", sata },
		{ 5, "read-intensive", nvme } };
	for (size_t i = 0; i < doc.size(); i++) {
		SCOPED_TRACE(doc[i]["device"]);
		EXPECT_EQ(doc[i]["endurance_used_percent"], want[i].percent);
		EXPECT_EQ(doc[i]["use_case"], want[i].use_case);
		EXPECT_EQ(doc[i]["use_case_status"], "answered");
		EXPECT_EQ(doc[i]["use_case_source"], want[i].source);
	}

	// The table path and line also have to arrive whole in a label value, at the end of the
	// sample's label set.
	r = run("--prometheus " + drives);
	EXPECT_NE(r.out.find("ssd_use_case_info{device=\"nvme-samsung-pm983.txt\","
			     "use_case=\"read-intensive\",source=\"" +
		      nvme + "\"} 1\n"),
	    std::string::npos)
	    << r.out;

	// The drive runs alone because the check expects exactly two spaces after the use case. Beside
	// a "write-intensive" drive the column would be one character wider and the text would not be
	// found.
	r = run("--wide nvme-samsung-pm983.txt");
	EXPECT_NE(r.out.find("read-intensive  " + nvme + "\n"), std::string::npos) << r.out;

	// --list matches the SCSI entry on INQUIRY's vendor and product, the
	// NVMe one on the whole model number, past INQUIRY's 16 characters
	r = run("--list " + drives);
	// The same drives give 0 with --json above: the malformed line counts as a failure in --list
	// only, where the table itself is what is shown.
	EXPECT_EQ(r.status, 1) << "the test table's malformed line";
	// The elements must all be std::string for the list's type to be deduced, hence the explicit
	// conversion of the one with nothing appended. The SCSI and NVMe strings run from the drive
	// table line to the winning entry, so no other line may come between; the ATA drive's two
	// lines are looked for separately.
	for (const std::string &line :
	    { "  drive table: SCSI vendor \"SEAGATE\"  product \"XS1600ME70004\"  revision "
	      "\"0004\"  endurance source: solid-state-media\n    matches " +
		    sas +
		    "\n"
		    "    wins for use case: " +
		    sas + ": write-intensive (dwpd 10)\n",
		std::string("  drive table: ATA model \"INTEL SSDSC2BX800G4\"  firmware \"0150\"  "
			    "endurance source: device-statistics\n"),
		"    wins for use case: " + sata + ": mixed-use (dwpd 3)\n",
		"  drive table: NVMe model \"SAMSUNG MZQLB960HAJR-00007\"  firmware \"EDA5202Q\"  "
		"endurance source: solid-state-media\n    matches " +
		    nvme +
		    "\n"
		    "    wins for use case: " +
		    nvme + ": read-intensive (dwpd 1.3)\n" }) {
		EXPECT_NE(r.out.find(line), std::string::npos) << line << "in:\n" << r.out;
	}
}

// Bytes no terminal or parser should get, in the path and in the drive's
// own INQUIRY fields (a description with escapes): the table shows "?",
// JSON and Prometheus labels carry U+FFFD; the serial number comes from the
// Unit Serial Number page.
TEST_F(ToolEndToEnd, HostileIdentityBytesStayContainedInEveryRendering)
{
	// The name mixes the kinds of bytes that the renderings treat differently: an escape
	// character, 0xff, which never occurs in UTF-8, 0xc2 0x85, which is the valid encoding of a
	// control character, and 0xc0 0xaf, an overlong and so invalid form.
	const fs::path drive = plugins_ / "bad\x1b\xff\xc2\x85\xc0\xaf.txt";
	// The raw string leaves the backslashes for the tool to decode. The vendor ends in a UTF-8
	// sequence cut short after two of three bytes, and the page has 8 bytes after its header, the
	// last of which gives 5 percent. The temporary stream is closed at the end of the statement,
	// so the file is complete before the first run.
	std::ofstream(drive) << R"(vendor   "N\x01\xfe\xe2\x82"
product  "P\xc0\xafQ\x7f"
revision "\xc2\x85AB"
serial   "SN-1"
page 0x11
    11 00 00 08
    00 01 03 04 00 00 00 05
)";
	// The quotes keep the shell from interpreting the unusual bytes in the path.
	const std::string arg = "'" + drive.string() + "'";

	run_result table = run("--wide " + arg);
	EXPECT_EQ(table.status, 0) << table.out;
	// The table shows one "?" for each byte, not for each character: the path's 1 + 1 + 2 + 2
	// bytes give six. The replaced text keeps its byte count, so the columns stay aligned.
	EXPECT_NE(table.out.find("/bad??????.txt  N????   P??Q?    ??AB      SN-1    5%"),
	    std::string::npos)
	    << table.out;

	run_result json = run("--json " + arg);
	EXPECT_EQ(json.status, 0);
	// Parsing is a check in itself, since the parser throws on invalid UTF-8 and on control
	// characters that are not escaped.
	const auto dev = nlohmann::json::parse(json.out)["devices"][0];
	// Controls survive in JSON, where they can be escaped or are valid UTF-8; only 0xff, 0xc0 and
	// 0xaf turn into U+FFFD, one each.
	EXPECT_EQ(dev["device"],
	    (plugins_ / "bad\x1b\xEF\xBF\xBD\xc2\x85\xEF\xBF\xBD\xEF\xBF\xBD.txt").string());
	// 0xfe gives one U+FFFD and the cut-off pair 0xe2 0x82 gives a single one together. The three
	// spaces pad the drive's five original bytes to 8, not the longer replaced text.
	EXPECT_EQ(dev["vendor"], "N\x01\xEF\xBF\xBD\xEF\xBF\xBD   ");
	EXPECT_EQ(dev["product"], "P\xEF\xBF\xBD\xEF\xBF\xBDQ\x7f           ");
	// The literal is split because a hex escape takes every hex digit that follows, and A and B
	// would be read as part of it.
	EXPECT_EQ(dev["revision"],
	    "\xc2\x85"
	    "AB");
	EXPECT_EQ(dev["serial"], "SN-1");

	// Label values: invalid UTF-8 replaced, each byte of a control "?".
	run_result prom = run("--prometheus " + arg);
	EXPECT_EQ(prom.status, 0);
	// Unlike JSON, labels turn controls into "?", so 0x01 gives one and the two bytes of 0xc2 0x85
	// give two, while invalid bytes still become U+FFFD. The padding is trimmed.
	EXPECT_NE(
	    prom.out.find(
		",vendor=\"N?\xEF\xBF\xBD\xEF\xBF\xBD\",product=\"P\xEF\xBF\xBD\xEF\xBF\xBDQ?\","
		"revision=\"??AB\",serial=\"SN-1\"} 1\n"),
	    std::string::npos)
	    << prom.out;
	EXPECT_NE(prom.out.find("/bad?\xEF\xBF\xBD??\xEF\xBF\xBD\xEF\xBF\xBD.txt\""),
	    std::string::npos)
	    << prom.out;
	// The whole output is searched, so a metric or label not compared above is covered as well.
	// U+FFFD is encoded as 0xef 0xbf 0xbd, which contains none of these sequences.
	for (const char *raw : { "\xff", "\xc0\xaf", "\x1b", "\x01", "\x7f", "\xc2\x85" })
		EXPECT_EQ(prom.out.find(raw), std::string::npos) << "raw bytes " << raw;

	// The traces show the same bytes escaped.
	run_result debug = run("--debug " + arg + " 2>&1 >/dev/null");
	EXPECT_EQ(debug.status, 0);
	// Standard output is discarded, so this text can come only from the traces. Each byte is
	// written as a backslash, an x and two digits, even the valid pair 0xc2 0x85, and the names
	// keep their padding. The newline after the path makes sure that nothing follows it.
	EXPECT_NE(
	    debug.out.find("ssd_open: vendor=N\\x01\\xfe\\xe2\\x82   , product=P\\xc0\\xafQ\\x7f"
			   "           , path=" +
		(plugins_ / "bad\\x1b\\xff\\xc2\\x85\\xc0\\xaf.txt\n").string()),
	    std::string::npos)
	    << debug.out;
	// Escaped text holds only printable characters, so a match here would mean that some trace
	// printed a name or the path as it came.
	for (const char *raw : { "\xff", "\xc0\xaf", "\x1b", "\x01", "\x7f", "\xc2\x85" })
		EXPECT_EQ(debug.out.find(raw), std::string::npos) << "raw bytes " << raw;
}

} // namespace
