// SPDX-License-Identifier: MIT
// ssd-health end to end: the built tool against the example drive
// descriptions, through libssd, the generic and the example plug-in, the
// SCSI layer and libscsi's emulated engine. The preloaded shim maps the
// plug-in directory onto a per-test directory, so nothing is installed.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

namespace {

// Carries what one shell run gave back. The status is the exit code, or -1 if the shell could not
// be started or did not exit normally. Standard error is not in out unless the caller's arguments
// redirect it there with 2>&1.
struct run_result {
	int status;
	std::string out;
};

// GoogleTest builds a new fixture object per test, but the directory name depends on the process
// alone. Tests in one process therefore reuse the same path one after another, and TearDown() must
// empty it before the next SetUp(), because create_symlink() throws when the link is already
// there.
class ToolEndToEnd : public ::testing::Test {
protected:
	void SetUp() override
	{
		// The process id keeps test processes that run in parallel, as ctest may start them, out
		// of each other's directory.
		plugins_ = fs::path(::testing::TempDir()) /
		    ("ssd-health-e2e-" + std::to_string(getpid()));
		fs::create_directories(plugins_);
		fs::create_symlink(SSD_T10_PLUGIN, plugins_ / "t10.so");
		// The file name is how a plug-in is found for a drive: vendor padded to 8 characters, an
		// underscore, product padded to 16, in lower case with spaces as dashes. "EXAMPLE " and
		// "DEMO SSD 1000   " give "example-" and "demo-ssd-1000---". A wrong number of trailing
		// dashes would leave the drive without this plug-in.
		fs::create_symlink(SSD_EXAMPLE_PLUGIN, plugins_ / "example-_demo-ssd-1000---.so");
	}
	// Removes the links themselves, not the plug-ins they point to, together with the traces,
	// drive descriptions and output files a test wrote here.
	void TearDown() override { fs::remove_all(plugins_); }

	// Runs the tool in the example drives' folder with @args. In the
	// sanitizer build the preloaded shim comes before the ASan runtime,
	// which is harmless (the shim allocates nothing), so that check is off.
	run_result run(const std::string &args) const
	{
		// The arguments are pasted in as shell text, so callers can add redirections or further
		// commands, and must quote names that hold spaces or odd bytes. The && chain keeps the
		// tool from running in the wrong folder if cd fails. The variables are exported, so they
		// also hold for commands a caller appends. Existing ASAN_OPTIONS follow the added one and
		// stay in force.
		std::string cmd = "cd '" SSD_EXAMPLE_DRIVES "' && export SSD_PLUGIN_TRY_DIR='" +
		    plugins_.string() + "' LD_PRELOAD='" SSD_PLUGIN_SHIM "' LD_AUDIT='" SSD_PLUGIN_SHIM
		    "' ASAN_OPTIONS=verify_asan_link_order=0:$ASAN_OPTIONS && '" SSD_HEALTH "' " + args;
		FILE *p = popen(cmd.c_str(), "r");
		// An ASSERT cannot be used in a function that returns a value, so the code goes on after a
		// failure here. That is why the lines below test p again.
		EXPECT_NE(p, nullptr);
		std::string out;
		char chunk[4096];
		size_t n;
		// Reads to end of file before pclose(), so the tool can write more than a pipe holds
		// without blocking. Appending by count keeps zero bytes that a C string would cut off.
		while (p != nullptr && (n = fread(chunk, 1, sizeof chunk, p)) > 0)
			out.append(chunk, n);
		// pclose() returns a wait status, not an exit code, hence the macros on the next line: on
		// Linux exit code 1 arrives as 256. The -1 for a failed popen() does not count as a normal
		// exit there and so stays -1, a value no test expects.
		int status = p != nullptr ? pclose(p) : -1;
		return { WIFEXITED(status) ? WEXITSTATUS(status) : -1, out };
	}

	// Doubles as the scratch directory of the tests. OutputFileStaysWholeWhenWritingFails counts
	// its entries, so another file placed here by SetUp() changes the number expected there.
	fs::path plugins_;
};

// The order matters: the table, JSON and Prometheus tests expect their rows in this order, and the
// JSON test also picks ssd-malformed.txt by its index, 9. A drive added here needs a row in those
// three tests and a new count in place of 13.
const std::string all_drives = "example-vendor.txt hdd.txt sata-aborts-logs.txt sata-hdd.txt "
			       "sata-ssd-not-valid.txt sata-ssd-reports-255.txt "
			       "sata-ssd-smart-only.txt sata-ssd-used-100.txt sata-ssd-used-7.txt "
			       "ssd-malformed.txt ssd-reports-255.txt ssd-used-100.txt ssd-used-3.txt";

// Compares the table byte for byte, so the column widths are part of the answer. Each column is as
// wide as its longest cell: the message with code 4004 sets the width of ENDURANCE USED for the
// whole table, and a shorter message would move USE CASE in each row.
TEST_F(ToolEndToEnd, TableGivesTheDocumentedAnswers)
{
	run_result r = run(all_drives);
	EXPECT_EQ(r.status, 1) << "the malformed page is a failure; the drives not served are none";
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

// Asks the same drives as the table test, but checks the fields one by one. JSON keeps the INQUIRY
// padding that the table trims: 8 characters of vendor, 16 of product and 4 of revision, so the
// trailing spaces in the rows below are part of the expected values.
TEST_F(ToolEndToEnd, JsonParsesWithAnswersAndStatuses)
{
	run_result r = run("--json " + all_drives);
	EXPECT_EQ(r.status, 1);
	nlohmann::json top = nlohmann::json::parse(r.out);
	// A fatal check, because looking up a name in a JSON value of another type throws. A missing
	// name in an object gives null instead, which the checks below report as an ordinary failure.
	ASSERT_TRUE(top.is_object());
	EXPECT_EQ(top["tool"], "ssd-health");
	EXPECT_TRUE(top["version"].is_string());
	EXPECT_EQ(top["format_version"], 1);
	EXPECT_TRUE(top["run_timestamp_seconds"].is_number_integer());
	const nlohmann::json &doc = top["devices"];
	ASSERT_TRUE(doc.is_array());
	// Guards the loop below, which uses the index into doc for rows as well and would read past
	// the array if the tool returned more devices.
	ASSERT_EQ(doc.size(), 13u);

	// One expected device, with plain C values standing for JSON null: -1 for the percentage, 0
	// for a code, a null pointer for the use case. The two questions are independent:
	// sata-ssd-not-valid.txt is not_supported (1001) for endurance, yet not_reported (1005) for
	// its use case.
	struct want {
		const char *device, *vendor, *product, *revision;
		int endurance;			// -1: null
		const char *endurance_status;
		int endurance_code;		// 0: null
		const char *use_case;		// null: none
		const char *use_case_status;
		int use_case_code;
	} rows[] = {
		{ "example-vendor.txt", "EXAMPLE ", "DEMO SSD 1000   ", "E001", 42, "answered", 0, "write-intensive", "answered", 0 },
		{ "hdd.txt", "NONAME  ", "STD HDD 4TB     ", "A1B2", -1, "not_supported", 1001, nullptr, "not_supported", 1001 },
		{ "sata-aborts-logs.txt", "ATA     ", "QEMU HARDDISK   ", "2.5+", -1, "not_supported", 1001, nullptr, "not_supported", 1001 },
		{ "sata-hdd.txt", "ATA     ", "SATA HDD 4TB    ", "HD01", -1, "not_supported", 1001, nullptr, "not_supported", 1001 },
		{ "sata-ssd-not-valid.txt", "ATA     ", "SATA SSD 240G   ", "SV01", -1, "not_supported", 1001, nullptr, "not_reported", 1005 },
		{ "sata-ssd-reports-255.txt", "ATA     ", "SATA SSD 1920G  ", "SV02", 100, "answered", 0, nullptr, "not_reported", 1005 },
		{ "sata-ssd-smart-only.txt", "ATA     ", "SATA SSD 128G   ", "S100", 12, "answered", 0, nullptr, "not_reported", 1005 },
		{ "sata-ssd-used-100.txt", "ATA     ", "SATA SSD 960G   ", "SV01", 100, "answered", 0, nullptr, "not_reported", 1005 },
		{ "sata-ssd-used-7.txt", "ATA     ", "SATA SSD 480G   ", "SV01", 7, "answered", 0, nullptr, "not_reported", 1005 },
		{ "ssd-malformed.txt", "NONAME  ", "BROKEN SSD      ", "0.1 ", -1, "malformed", 4004, nullptr, "not_reported", 1005 },
		{ "ssd-reports-255.txt", "NONAME  ", "STD SSD 480G    ", "1.00", 100, "answered", 0, nullptr, "not_reported", 1005 },
		{ "ssd-used-100.txt", "NONAME  ", "STD SSD 1920G   ", "1.00", 100, "answered", 0, nullptr, "not_reported", 1005 },
		{ "ssd-used-3.txt", "NONAME  ", "STD SSD 960G    ", "1.00", 3, "answered", 0, nullptr, "not_reported", 1005 },
	};
	// Turns the 0 of a row into JSON null, which is not equal to the number 0. Both branches build
	// a json value because the conditional operator needs one common type.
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
		// The test is for a negative value, so a drive that is 0% used could be given as a row and
		// would still be compared as a number.
		EXPECT_EQ(got["endurance_used_percent"], w.endurance < 0 ? nlohmann::json() : nlohmann::json(w.endurance));
		EXPECT_EQ(got["endurance_status"], w.endurance_status);
		EXPECT_EQ(got["endurance_code"], code(w.endurance_code));
		EXPECT_EQ(got["use_case"], w.use_case ? nlohmann::json(w.use_case) : nlohmann::json());
		EXPECT_EQ(got["use_case_status"], w.use_case_status);
		EXPECT_EQ(got["use_case_code"], code(w.use_case_code));
		// Only a real failure is an error: not a hard disk, not a missing use case.
		EXPECT_EQ(got["use_case_error"].is_null(), true);
		// Both sides are booleans: the error must be null exactly when the status is not
		// "malformed". The std::string makes the comparison look at the characters rather than at
		// the addresses of two C strings.
		EXPECT_EQ(got["endurance_error"].is_null(), std::string(w.endurance_status) != "malformed");
	}
	// Index 9 is ssd-malformed.txt. The whole object is compared, so an extra member in the error
	// fails the test just as a wrong message does.
	EXPECT_EQ(doc[9]["endurance_error"],
	    (nlohmann::json{{"code", 4004}, {"message", "data returned from device differed from expectations"}}));
}

// The timestamp changes each run; everything else is fixed.
std::string without_timestamp(std::string text)
{
	// The leading line break ties the match to the sample line. The HELP and TYPE lines carry the
	// same name, but there it follows a space.
	const std::string key = "\nssd_health_last_run_timestamp_seconds ";
	// The position found is that of the line break before the sample, so the search for the line's
	// end starts one character later. With at = 100, a key of 39 characters and the next line
	// break at 149, the 149 - 100 - 39 = 10 digits from 139 on become "T".
	const size_t at = text.find(key);
	if (at != std::string::npos)
		text.replace(at + key.size(), text.find('\n', at + 1) - at - key.size(), "T");
	// Text without the sample comes back unchanged, and the comparison in the caller then shows
	// what is missing.
	return text;
}

// Pins the complete exposition. A device has two ssd_query_answered lines whatever happened, but
// an endurance sample only if it answered: 13 devices give 26 status lines and 8 percentages. A
// drive without an answer must have no sample, because a 0 would read as a new drive. Identity
// labels are trimmed, unlike the JSON fields.
TEST_F(ToolEndToEnd, PrometheusTextHasStatusesForEveryQuestionAndSamplesForAnswers)
{
	run_result r = run("--prometheus " + all_drives);
	EXPECT_EQ(r.status, 1);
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

// Pins the rule scripts depend on: a drive that is not served leaves the exit status at 0, while
// one failed open, failed read or malformed page makes it 1, even beside drives that answered.
TEST_F(ToolEndToEnd, ExitStatusFollowsTheMixOfDrives)
{
	const struct {
		// The arguments reach a shell through run(), which is why the padded override names in the
		// last case carry single quotes: without them their spaces would split the words and be
		// lost.
		const char *name, *args;
		int status;
	} cases[] = {
		{"SSDs only", "ssd-used-3.txt ssd-used-100.txt", 0},
		{"an SSD and a hard disk", "ssd-used-3.txt hdd.txt", 0},
		{"a hard disk alone", "hdd.txt", 0},
		{"SATA SSDs beside SATA drives not served", "sata-ssd-used-7.txt sata-hdd.txt sata-aborts-logs.txt", 0},
		{"NVMe SSDs", "nvme-ssd-used-12.txt nvme-ssd-used-100.txt", 0},
		{"an NVMe SMART log read that fails", "nvme-ssd-used-12.txt nvme-smart-log-fails.txt", 1},
		{"a malformed page", "ssd-used-3.txt ssd-malformed.txt", 1},
		{"a missing device", "ssd-used-3.txt /nonexistent/sg0", 1},
		{"a missing device named with both overrides", "--vendor V --product P /nonexistent/sg0", 1},
		{"no plug-in for either name, generic plug-in answers",
		 "--vendor 'NONAME  ' --product 'STD SSD 960G    ' ssd-used-3.txt", 0},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		run_result r = run(c.args);
		EXPECT_EQ(r.status, c.status) << r.out;
	}
}

// Overriding both names leaves nothing to look up for choosing a plug-in, yet the open must still
// fail as an open. The revision is null because no option supplied it and no INQUIRY could.
TEST_F(ToolEndToEnd, BothOverridesStillOpenTheDeviceFirst)
{
	run_result r = run("--json --vendor V --product P /nonexistent/sg0");
	EXPECT_EQ(r.status, 1);
	// Takes a copy of the element on purpose: the parsed document is a temporary that is gone
	// after this statement, and a reference into it would dangle.
	const auto dev = nlohmann::json::parse(r.out)["devices"][0];
	EXPECT_EQ(dev["endurance_status"], "open_failed");
	EXPECT_EQ(dev["endurance_error"]["message"],
	    "cannot open device: cannot open /nonexistent/sg0: No such file or directory");
	EXPECT_TRUE(dev["revision"].is_null());
}

TEST_F(ToolEndToEnd, DebugTracesGoToStandardErrorWithEveryCommandOfADrive)
{
	// The traces go to a file of their own, so that standard output holds nothing but JSON and the
	// parse below proves the two streams are kept apart.
	const fs::path trace = plugins_ / "trace";
	run_result r = run("--debug --json ssd-used-3.txt 2>'" + trace.string() + "'");
	EXPECT_EQ(r.status, 0);
	const auto doc = nlohmann::json::parse(r.out);	// throws on any trace line
	EXPECT_EQ(doc["devices"][0]["endurance_used_percent"], 3);

	// The file is complete at this point, since run() returns only after the shell and the tool in
	// it have ended.
	std::ifstream in(trace);
	const std::string err((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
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
	// Each search starts one character after the start of the previous match, which checks the
	// order and lets no text match twice. This matters for the plain INQUIRY block: it is in the
	// list first as the tool's own and again later behind "t10_scsi_identify: cdb", as the
	// plug-in's.
	size_t at = 0;
	for (const char *cdb : cdbs) {
		size_t found = err.find(cdb, at);
		// Has to be fatal: npos + 1 wraps around to 0, and the next search would start over from
		// the beginning and could accept a wrong order.
		ASSERT_NE(found, std::string::npos) << cdb << "in order, in:\n" << err;
		at = found + 1;
	}
	// The ordered search would not notice additional commands, so they are counted by the header
	// line that comes before each block. The five are two INQUIRY commands from the tool, then LOG
	// SENSE of page 0x00, INQUIRY and LOG SENSE of page 0x11 from the plug-in.
	size_t commands = 0;
	for (size_t p = 0; (p = err.find(": cdb\n", p)) != std::string::npos; p++)
		commands++;
	EXPECT_EQ(commands, 5u) << err;
	EXPECT_NE(err.find("served through the Solid State Media log page 0x11\n"), std::string::npos) << err;
}

// The command blocks a SATA drive is sent, in order, and the trace naming
// the path that answered.
TEST_F(ToolEndToEnd, DebugTraceShowsTheAtaPathOfSataDrives)
{
	// One drive with its exit status, its command blocks and one trace line. In these 16-byte
	// blocks byte 14 is the ATA command: EC for IDENTIFY DEVICE, 2F for READ LOG EXT, B0 for
	// SMART. With B0, byte 4 tells reading a log (D5) from reading the attribute data (D0). With
	// 2F, byte 8 is the log address and byte 10 the page, so "04 00 07" asks for page 0x07 of log
	// 0x04.
	struct row {
		const char *drive;
		int status;
		std::vector<const char *> cdbs;	// after the two INQUIRY commands and LOG SENSE of page 0x00
		const char *trace;
	} rows[] = {
		{ "sata-ssd-used-7.txt", 0,
		  { "85 08 0E 00 00 00 01 00-00 00 00 00 00 00 EC 00",
		    "85 09 0E 00 00 00 01 00-04 00 00 00 00 00 2F 00",
		    "85 09 0E 00 00 00 01 00-04 00 07 00 00 00 2F 00" },
		  "t10_try_ata: served through SCSI/ATA Translation: device-statistics\n" },
		{ "sata-ssd-smart-only.txt", 0,
		  { "85 08 0E 00 00 00 01 00-00 00 00 00 00 00 EC 00",
		    "85 08 0E 00 D5 00 01 00-04 00 4F 00 C2 00 B0 00",
		    "85 08 0E 00 D5 00 08 00-04 00 4F 00 C2 00 B0 00" },
		  "t10_ata_probe: ATA device, General Purpose Logging not supported: SMART READ LOG\n" },
		{ "sata-aborts-logs.txt", 0,
		  { "85 08 0E 00 00 00 01 00-00 00 00 00 00 00 EC 00",
		    "85 08 0E 00 D5 00 01 00-04 00 4F 00 C2 00 B0 00" },
		  "t10_ata_issue: SMART READ LOG: command aborted by the device: not supported "
		  "(sense key 0xb, additional sense 0x00/0x00, ATA status 0x41, error 0x04)\n" },
		{ "sata-hdd.txt", 0,
		  { "85 08 0E 00 00 00 01 00-00 00 00 00 00 00 EC 00",
		    "85 09 0E 00 00 00 01 00-04 00 00 00 00 00 2F 00" },
		  "t10_ata_probe_stats: Device Statistics do not list the Solid State page 0x07\n" },
		// the drive table's attribute: SMART READ DATA at the query
		{ "sata-samsung-attribute-only.txt", 0,
		  { "85 08 0E 00 00 00 01 00-00 00 00 00 00 00 EC 00",
		    "85 09 0E 00 00 00 01 00-04 00 00 00 00 00 2F 00",
		    "85 08 0E 00 D0 00 01 00-00 00 4F 00 C2 00 B0 00" },
		  "t10_try_ata: served through SCSI/ATA Translation: attribute 177\n" },
		// Device Statistics marked unreliable: page 00h is not read
		{ "sata-sandforce-255.txt", 0,
		  { "85 08 0E 00 00 00 01 00-00 00 00 00 00 00 EC 00",
		    "85 08 0E 00 D0 00 01 00-00 00 4F 00 C2 00 B0 00" },
		  "t10_try_ata: the drive table marks the Device Statistics unreliable\n" },
		{ "sata-wear-row-not-kept.txt", 0,
		  { "85 08 0E 00 00 00 01 00-00 00 00 00 00 00 EC 00",
		    "85 09 0E 00 00 00 01 00-04 00 00 00 00 00 2F 00",
		    "85 08 0E 00 D0 00 01 00-00 00 4F 00 C2 00 B0 00" },
		  "t10_ata_endurance: attribute 177 holds no reading (value 0, worst 0, flags 0x0000)\n" },
		{ "sata-smart-disabled.txt", 0,
		  { "85 08 0E 00 00 00 01 00-00 00 00 00 00 00 EC 00",
		    "85 09 0E 00 00 00 01 00-04 00 00 00 00 00 2F 00" },
		  "t10_try_ata: attribute 177 cannot be read: SMART is not supported or disabled\n" },
		{ "sata-stats-page-zeros.txt", 0,
		  { "85 08 0E 00 00 00 01 00-00 00 00 00 00 00 EC 00",
		    "85 09 0E 00 00 00 01 00-04 00 00 00 00 00 2F 00" },
		  "t10_ata_probe_stats: Device Statistics do not list the Solid State page 0x07\n" },
		{ "sata-smart-corrupt.txt", 1,
		  { "85 08 0E 00 00 00 01 00-00 00 00 00 00 00 EC 00",
		    "85 09 0E 00 00 00 01 00-04 00 00 00 00 00 2F 00",
		    "85 08 0E 00 D0 00 01 00-00 00 4F 00 C2 00 B0 00" },
		  "t10_ata_fetch_attr: the SMART data fails its checksum\n" },
		// a SCSI drive without page 0x11 refuses the pass-through: one more command
		// no ATA device: INQUIRY for the drive table, which rates no such drive
		{ "hdd.txt", 0, { "85 08 0E 00 00 00 01 00-00 00 00 00 00 00 EC 00",
				  "12 00 00 00 24 00" },
		  "t10_ata_issue: IDENTIFY DEVICE: ATA PASS-THROUGH refused: no ATA device behind a "
		  "translation layer (sense key 0x5, additional sense 0x20/0x00, no ATA status "
		  "returned)\n" },
	};
	for (const auto &w : rows) {
		SCOPED_TRACE(w.drive);
		// The traces go to standard error; the table has no command block.
		run_result r = run(std::string("--debug ") + w.drive + " 2>&1");
		EXPECT_EQ(r.status, w.status);
		// Starts the ordered search at LOG SENSE of page 0x00, past the tool's own INQUIRY
		// commands. Otherwise the "12 00 00 00 24 00" expected last for hdd.txt could be confused
		// with the identical block at the start of the run.
		size_t at = r.out.find("0x00000000 4D 00 40 ");
		ASSERT_NE(at, std::string::npos) << r.out;
		for (const char *cdb : w.cdbs) {
			size_t found = r.out.find(std::string("0x00000000 ") + cdb, at);
			ASSERT_NE(found, std::string::npos) << cdb << " in order, in:\n" << r.out;
			at = found + 1;
		}
		// Ensures that nothing beyond the listed blocks was sent. The 3 stands for the two INQUIRY
		// commands and LOG SENSE of page 0x00 that each drive gets: hdd.txt with 2 listed blocks
		// must show 5 commands, sata-ssd-used-7.txt with 3 must show 6.
		size_t commands = 0;
		for (size_t p = 0; (p = r.out.find(": cdb\n", p)) != std::string::npos; p++)
			commands++;
		EXPECT_EQ(commands, 3 + w.cdbs.size()) << r.out;
		EXPECT_NE(r.out.find(w.trace), std::string::npos) << r.out;
	}
}

// SATA drives that answer from a wear attribute the drive table names, and
// those neither source serves.
TEST_F(ToolEndToEnd, AttributeDrivesAnswerAsDocumented)
{
	// One of the seven drives decides the exit status: sata-smart-corrupt.txt with code 4004. The
	// three with code 1001 are not served, which is no failure.
	run_result r = run("sata-intel-dc-attributes.txt sata-samsung-attribute-only.txt "
			   "sata-sandforce-255.txt sata-smart-corrupt.txt sata-smart-disabled.txt "
			   "sata-stats-page-zeros.txt sata-wear-row-not-kept.txt");
	EXPECT_EQ(r.status, 1) << "the corrupt SMART sector is a failure";
	EXPECT_EQ(r.out,
R"(DEVICE                           VENDOR  PRODUCT           ENDURANCE USED                                                    USE CASE
sata-intel-dc-attributes.txt     ATA     SSDSC2BB120G7R    3%                                                                not reported
sata-samsung-attribute-only.txt  ATA     Samsung SSD 850   10%                                                               not reported
sata-sandforce-255.txt           ATA     INTEL SSDSC2CT12  21%                                                               not reported
sata-smart-corrupt.txt           ATA     Samsung SSD 840   data returned from device differed from expectations (code 4004)  not reported
sata-smart-disabled.txt          ATA     Samsung SSD 850   device is not supported (code 1001)                               -
sata-stats-page-zeros.txt        ATA     KINGSTON SA400S3  device is not supported (code 1001)                               -
sata-wear-row-not-kept.txt       ATA     XA960LE10063      device is not supported (code 1001)                               not reported
)");
}

// The source of each answer, in --wide and JSON, with each command sent once:
// the plug-in's answer is read for its source and handed to the query.
TEST_F(ToolEndToEnd, WideAndJsonNameTheSourceOfEachAnswer)
{
	// The drives are chosen by source: a wear attribute, the Device Statistics, the Solid State
	// Media page, no answer at all, and the Solid State Media page of an NVMe drive. The list of
	// expected sources further down follows this order.
	const std::string drives = "sata-sandforce-255.txt sata-ssd-used-7.txt ssd-used-3.txt "
				   "hdd.txt nvme-ssd-reports-255.txt";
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
	ASSERT_EQ(doc.size(), 5u);
	// The nullptr becomes JSON null and belongs to hdd.txt, which gave no answer and so has no
	// source to name.
	const nlohmann::json want[] = { "attribute 233", "device-statistics", "solid-state-media",
		nullptr, "solid-state-media" };
	for (size_t i = 0; i < doc.size(); i++)
		EXPECT_EQ(doc[i]["endurance_source"], want[i]) << doc[i];
	EXPECT_EQ(doc[0]["endurance_used_percent"], 21);
	EXPECT_EQ(doc[4]["endurance_used_percent"], 100) << "the query still clamps 255";

	// Counts the header of the command block, printed once per command sent. Asking for the source
	// and asking for the percentage are two steps, and a second SMART READ DATA here would mean
	// the first answer was thrown away.
	r = run("--debug sata-samsung-attribute-only.txt 2>&1");
	size_t reads = 0;
	for (size_t p = 0; (p = r.out.find("SMART READ DATA: cdb", p)) != std::string::npos; p++)
		reads++;
	EXPECT_EQ(reads, 1u) << r.out;
}

// --list of an ATA drive shows what the generic plug-in's drive table says
// (opening the drive, asking no question), also of one the plug-in declines;
// of other drives, nothing more. The test table's malformed line fails it.
TEST_F(ToolEndToEnd, ListShowsTheDriveTableOfAtaDrives)
{
	const fs::path trace = plugins_ / "trace";
	run_result r = run("--list --debug sata-samsung-attribute-only.txt sata-hdd.txt 2>'" +
	    trace.string() + "'");
	EXPECT_EQ(r.status, 1);
	// Expected twice in the output, once at the end of each drive's section, because the problem
	// in the table is reported with every ATA drive that is listed here.
	const std::string error = std::string("    error ") + SSD_TEST_TABLE_DIR +
	    "/20-later.conf:3: \"wear 177\": how to read it, \"100-value\" or \"raw\"\n";
	// The line number 34 of the shipped table is written out here. Lines added or removed above
	// that entry change it, and this text must then follow; shipped_entry() further down looks its
	// numbers up instead. The blanks before "missing" and "present" align the words behind the
	// longest path of the drive.
	EXPECT_EQ(r.out, "sata-samsung-attribute-only.txt\n"
		  "  vendor \"ATA     \"  product \"Samsung SSD 850 \"  revision \"2B6Q\"  serial -\n"
		  "  " SSD_PLUGIN_DIR "/ata-----.so                   missing\n"
		  "  " SSD_PLUGIN_DIR "/ata-----_samsung-ssd-850-.so  missing\n"
		  "  " SSD_PLUGIN_DIR "/t10.so                        present\n"
		  "  drive table: ATA model \"Samsung SSD 850 PRO 256GB\"  firmware \"2B6Q\"  "
		  "endurance source: attribute 177\n"
		  "    matches " SSD_SHIPPED_TABLE ":34\n"
		  "    wins for wear: " SSD_SHIPPED_TABLE ":34\n" + error +
		  "sata-hdd.txt\n"
		  "  vendor \"ATA     \"  product \"SATA HDD 4TB    \"  revision \"HD01\"  serial -\n"
		  "  " SSD_PLUGIN_DIR "/ata-----.so                   missing\n"
		  "  " SSD_PLUGIN_DIR "/ata-----_sata-hdd-4tb----.so  missing\n"
		  "  " SSD_PLUGIN_DIR "/t10.so                        present\n"
		  "  libssd: device is not supported (code 1001)\n"
		  "  drive table: ATA model \"SATA HDD 4TB\"  firmware \"HD01\"  "
		  "endurance source: none, the drive is not served\n"
		  "    no entry matches\n" + error);
	std::ifstream in(trace);
	const std::string err((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	// The output above names attribute 177 as the endurance source. This checks that the name came
	// from the drive table alone, without a command that reads the attribute's value.
	EXPECT_EQ(err.find("85 08 0E 00 D0"), std::string::npos) << "no SMART READ DATA: " << err;
	EXPECT_EQ(err.find("endurance-func"), std::string::npos) << "no question: " << err;
	EXPECT_NE(err.find("t10_load_table: " SSD_SHIPPED_TABLE ":34 matches"), std::string::npos)
	    << err;
}

// NVMe drives answer through the generic plug-in, unchanged: the translation
// lists page 0x11 and reports Percentage Used in it.
TEST_F(ToolEndToEnd, NvmeDrivesAnswerThroughTheGenericPlugin)
{
	// The four drives share one model and differ in what their health log gives. A log that cannot
	// be read is a failure with code 4003 and makes the exit status 1, and the value of 255 is
	// shown as 100%.
	run_result r = run("nvme-smart-log-fails.txt nvme-ssd-reports-255.txt nvme-ssd-used-100.txt "
			   "nvme-ssd-used-12.txt");
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.out, R"(DEVICE                    VENDOR  PRODUCT           ENDURANCE USED                             USE CASE
nvme-smart-log-fails.txt  NVMe    EXAMPLE NVME SSD  error issuing libscsi command (code 4003)  not reported
nvme-ssd-reports-255.txt  NVMe    EXAMPLE NVME SSD  100%                                       not reported
nvme-ssd-used-100.txt     NVMe    EXAMPLE NVME SSD  100%                                       not reported
nvme-ssd-used-12.txt      NVMe    EXAMPLE NVME SSD  12%                                        not reported
)");
	// The translation answers the Unit Serial Number page from the serial.
	run_result json = run("--json nvme-ssd-used-12.txt");
	EXPECT_EQ(json.status, 0);
	// The counterpart to the SCSI and SATA descriptions in the JSON test, whose serial is null
	// because they refuse that page.
	EXPECT_EQ(nlohmann::json::parse(json.out)["devices"][0]["serial"], "EXN0000012");
}

TEST_F(ToolEndToEnd, NoPluginInstalledMeansNotSupported)
{
	// Takes away the link only. The example plug-in stays, but its file name fits another vendor
	// and product, so nothing is left to serve the drive. The tool must treat that as code 1001
	// with exit status 0, not as a broken setup.
	fs::remove(plugins_ / "t10.so");
	run_result r = run("--json ssd-used-3.txt");
	EXPECT_EQ(r.status, 0);
	nlohmann::json doc = nlohmann::json::parse(r.out);
	EXPECT_EQ(doc["devices"][0]["endurance_code"], 1001);
	EXPECT_EQ(doc["devices"][0]["endurance_status"], "not_supported");
	// no generic plug-in, no drive table to show: no error either
	r = run("--list sata-ssd-used-7.txt");
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out.find("drive table"), std::string::npos) << r.out;
}

// "FILE:LINE" of the shipped table's line that starts with @entry.
std::string shipped_entry(const std::string &entry)
{
	// If the table cannot be opened, the loop below does not run and the call ends in the same
	// failure as a missing entry.
	std::ifstream in(SSD_SHIPPED_TABLE);
	std::string line;
	// Counts from 1 and includes blank and comment lines, to agree with the FILE:LINE the tool
	// prints. The first line that starts with the text wins, so the text passed in must be long
	// enough to single out one entry.
	for (unsigned n = 1; std::getline(in, line); n++)
		if (line.rfind(entry, 0) == 0)
			return std::string(SSD_SHIPPED_TABLE) + ":" + std::to_string(n);
	// Records the failure without leaving the test, since a fatal assertion is not possible in a
	// function that returns a value.
	ADD_FAILURE() << "no entry " << entry;
	return "";
}

// One rated family of each class, from the shipped table: its vendor's use
// case and the entry it comes from, in every rendering.
TEST_F(ToolEndToEnd, RatedDrivesOfEachClassShowTheirUseCaseAndItsSource)
{
	const std::string drives = "sas-seagate-nytro-3731.txt sata-intel-dc-s3610.txt "
				   "nvme-samsung-pm983.txt";
	// The entries are found by their text, so the shipped table can grow above them without
	// touching this test. The spacing has to match the table exactly, including the two spaces
	// after SEAGATE.
	const std::string sas = shipped_entry("scsi-vendor SEAGATE  scsi-product \"XS*ME7*\"");
	const std::string sata = shipped_entry("model \"INTEL SSDSC2BX*G4\"");
	const std::string nvme = shipped_entry("nvme-model \"SAMSUNG MZQLB960HAJR*\"");
	run_result r = run("--json " + drives);
	EXPECT_EQ(r.status, 0);
	const nlohmann::json doc = nlohmann::json::parse(r.out)["devices"];
	ASSERT_EQ(doc.size(), 3u);
	// In the order of the drives above: SAS, SATA, NVMe. The source is a std::string because it is
	// put together at run time from the table's path and line number.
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

	r = run("--prometheus " + drives);
	// For a rating from the drive table the source label carries the entry's FILE:LINE, where the
	// example vendor plug-in's own answer has "vendor plug-in".
	EXPECT_NE(r.out.find("ssd_use_case_info{device=\"nvme-samsung-pm983.txt\","
			     "use_case=\"read-intensive\",source=\"" + nvme + "\"} 1\n"),
		  std::string::npos) << r.out;

	r = run("--wide nvme-samsung-pm983.txt");
	// The line break at the end pins the source as the last column, with no padding after it.
	EXPECT_NE(r.out.find("read-intensive  " + nvme + "\n"), std::string::npos) << r.out;

	// --list matches the SCSI entry on INQUIRY's vendor and product, the
	// NVMe one on the whole model number, past INQUIRY's 16 characters
	r = run("--list " + drives);
	EXPECT_EQ(r.status, 1) << "the test table's malformed line";
	// A braced list in a range-based for needs one element type. The pieces joined with sas, sata
	// or nvme are std::string already; the one made of literals alone has to be wrapped. The
	// ratings checked are 10 drive writes per day for write-intensive, 3 for mixed-use and 1.3 for
	// read-intensive.
	for (const std::string &line : {
		 "  drive table: SCSI vendor \"SEAGATE\"  product \"XS1600ME70004\"  revision "
		 "\"0004\"  endurance source: solid-state-media\n    matches " + sas + "\n"
		 "    wins for use case: " + sas + ": write-intensive (dwpd 10)\n",
		 std::string("  drive table: ATA model \"INTEL SSDSC2BX800G4\"  firmware \"0150\"  "
			     "endurance source: device-statistics\n"),
		 "    wins for use case: " + sata + ": mixed-use (dwpd 3)\n",
		 "  drive table: NVMe model \"SAMSUNG MZQLB960HAJR-00007\"  firmware \"EDA5202Q\"  "
		 "endurance source: solid-state-media\n    matches " + nvme + "\n"
		 "    wins for use case: " + nvme + ": read-intensive (dwpd 1.3)\n" }) {
		EXPECT_NE(r.out.find(line), std::string::npos) << line << "in:\n" << r.out;
	}
}

TEST_F(ToolEndToEnd, OutputFileIsWrittenWhateverTheDevicesAnswered)
{
	const fs::path file = plugins_ / "ssd.prom";
	// One drive that is not served and one that fails, so no device answers the endurance
	// question. The file must be written all the same, with the failure recorded as a status, so
	// that whoever reads the metrics sees it.
	run_result r = run("--prometheus --output '" + file.string() + "' hdd.txt ssd-malformed.txt");
	EXPECT_EQ(r.status, 1);
	// With --output nothing may go to standard output as well.
	EXPECT_EQ(r.out, "");
	std::ifstream in(file);
	const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	EXPECT_NE(text.find("ssd_health_devices 2\n"), std::string::npos) << text;
	EXPECT_NE(text.find("ssd_query_answered{device=\"ssd-malformed.txt\",question=\"endurance\","
			    "status=\"malformed\"} 0\n"), std::string::npos) << text;
}

TEST_F(ToolEndToEnd, OutputFileStaysWholeWhenWritingFails)
{
	const fs::path file = plugins_ / "ssd.prom";
	// The stream is a temporary, closed at the end of this statement, so the old content is on
	// disk before the tool starts.
	std::ofstream(file) << "previous\n";
	// No file may grow: the temporary file cannot be written, like on a full disk.
	run_result r = run("--prometheus --output '" + file.string() +
			   "' ssd-used-3.txt 2>&1; true; trap '' XFSZ; ulimit -f 0; '" SSD_HEALTH
			   "' --prometheus --output '" + file.string() + "' ssd-used-3.txt 2>&1");
	// This is the exit status of the second run, the last command of the line. Ignoring XFSZ is
	// inherited by the tool, so a write past the limit returns an error instead of killing it. The
	// limit applies to files and not to pipes, which is why the message still arrives in r.out.
	EXPECT_EQ(r.status, 1);
	EXPECT_NE(r.out.find("is left as it was"), std::string::npos) << r.out;
	std::ifstream in(file);
	const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	// Shows two things: the first run replaced "previous", and the second, failed run left that
	// result in place. A failure of the first run would not show in the exit status, so it is
	// caught here.
	EXPECT_NE(text.find("ssd_endurance_used_percent{device=\"ssd-used-3.txt\"} 3\n"), std::string::npos)
	    << "the first run's file, whole: " << text;
	size_t entries = 0;
	for ([[maybe_unused]] const auto &e : fs::directory_iterator(plugins_))
		entries++;
	EXPECT_EQ(entries, 3u) << "two plug-in links, the file and no temporary file";
}

// Bytes no terminal or parser should get, in the path and in the drive's
// own INQUIRY fields (a description with escapes): the table shows "?",
// JSON and Prometheus labels carry U+FFFD; the serial number comes from the
// Unit Serial Number page.
TEST_F(ToolEndToEnd, HostileIdentityBytesStayContainedInEveryRendering)
{
	// The name mixes four cases: a control character (1b), a byte that is never valid in UTF-8
	// (ff), a control character that is valid UTF-8 (c2 85), and an overlong sequence that is not
	// (c0 af).
	const fs::path drive = plugins_ / "bad\x1b\xff\xc2\x85\xc0\xaf.txt";
	// In a raw string the escapes reach the file as text, and the reader of the description turns
	// them into bytes. The page holds one parameter whose last byte is 05, the 5% the table must
	// show. Vendor and product are shorter than their INQUIRY fields, so padding with spaces is
	// checked as well.
	std::ofstream(drive) << R"(vendor   "N\x01\xfe\xe2\x82"
product  "P\xc0\xafQ\x7f"
revision "\xc2\x85AB"
serial   "SN-1"
page 0x11
    11 00 00 08
    00 01 03 04 00 00 00 05
)";
	const std::string arg = "'" + drive.string() + "'";

	run_result table = run("--wide " + arg);
	EXPECT_EQ(table.status, 0) << table.out;
	EXPECT_NE(table.out.find("/bad??????.txt  N????   P??Q?    ??AB      SN-1    5%"),
		  std::string::npos) << table.out;

	run_result json = run("--json " + arg);
	EXPECT_EQ(json.status, 0);
	const auto dev = nlohmann::json::parse(json.out)["devices"][0];
	EXPECT_EQ(dev["device"], (plugins_ / "bad\x1b\xEF\xBF\xBD\xc2\x85\xEF\xBF\xBD\xEF\xBF\xBD.txt").string());
	// JSON keeps valid characters, controls included, and replaces what is not UTF-8. The byte fe
	// becomes one U+FFFD, and the cut-off sequence e2 82 becomes one for both bytes. The three
	// spaces fill the five original bytes up to eight.
	EXPECT_EQ(dev["vendor"], "N\x01\xEF\xBF\xBD\xEF\xBF\xBD   ");
	EXPECT_EQ(dev["product"], "P\xEF\xBF\xBD\xEF\xBF\xBDQ\x7f           ");
	// The literal is split because A and B are hexadecimal digits, and the compiler would
	// otherwise read them as part of the escape.
	EXPECT_EQ(dev["revision"], "\xc2\x85" "AB");
	EXPECT_EQ(dev["serial"], "SN-1");

	// Label values: invalid UTF-8 replaced, each byte of a control "?".
	run_result prom = run("--prometheus " + arg);
	EXPECT_EQ(prom.status, 0);
	EXPECT_NE(prom.out.find(",vendor=\"N?\xEF\xBF\xBD\xEF\xBF\xBD\",product=\"P\xEF\xBF\xBD\xEF\xBF\xBDQ?\","
				"revision=\"??AB\",serial=\"SN-1\"} 1\n"),
		  std::string::npos) << prom.out;
	EXPECT_NE(prom.out.find("/bad?\xEF\xBF\xBD??\xEF\xBF\xBD\xEF\xBF\xBD.txt\""), std::string::npos)
	    << prom.out;
	// Looks through the complete output, not just the labels checked above. The replacement
	// character is encoded as ef bf bd, so it cannot be mistaken for one of these sequences.
	for (const char *raw : { "\xff", "\xc0\xaf", "\x1b", "\x01", "\x7f", "\xc2\x85" })
		EXPECT_EQ(prom.out.find(raw), std::string::npos) << "raw bytes " << raw;

	// The traces show the same bytes escaped.
	run_result debug = run("--debug " + arg + " 2>&1 >/dev/null");
	// The order of the redirections matters: standard error is first sent to the pipe, then
	// standard output is discarded. The other way round both would be lost.
	EXPECT_EQ(debug.status, 0);
	// The doubled backslashes are meant: the trace must contain the four characters \x01 and not
	// the byte itself. The padding after each name is still there, as the trace shows the
	// untrimmed fields.
	EXPECT_NE(debug.out.find("ssd_open: vendor=N\\x01\\xfe\\xe2\\x82   , product=P\\xc0\\xafQ\\x7f"
				 "           , path=" + (plugins_ / "bad\\x1b\\xff\\xc2\\x85\\xc0\\xaf.txt\n").string()),
		  std::string::npos) << debug.out;
	for (const char *raw : { "\xff", "\xc0\xaf", "\x1b", "\x01", "\x7f", "\xc2\x85" })
		EXPECT_EQ(debug.out.find(raw), std::string::npos) << "raw bytes " << raw;
}

TEST_F(ToolEndToEnd, ListShowsIdentityAndPluginFilesWithoutAskingAQuestion)
{
	const fs::path trace = plugins_ / "trace";
	run_result r = run("--list --debug example-vendor.txt 2>'" + trace.string() + "'");
	EXPECT_EQ(r.status, 0);
	// Three files are tried, from the vendor alone through vendor and product to the generic
	// plug-in, and a missing one does not end the list. The paths are padded to the longest, so
	// the last words line up.
	EXPECT_EQ(r.out, "example-vendor.txt\n"
		  "  vendor \"EXAMPLE \"  product \"DEMO SSD 1000   \"  revision \"E001\"  serial -\n"
		  "  " SSD_PLUGIN_DIR "/example-.so                   missing\n"
		  "  " SSD_PLUGIN_DIR "/example-_demo-ssd-1000---.so  present\n"
		  "  " SSD_PLUGIN_DIR "/t10.so                        present\n");
	std::ifstream in(trace);
	const std::string err((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	// the open tells whether libssd serves the drive; the two-name plug-in
	// takes the generic plug-in's slot, so its drive table is not asked
	EXPECT_NE(err.find("ssd_open: vendor=EXAMPLE "), std::string::npos) << err;
	EXPECT_EQ(err.find("t10_"), std::string::npos) << "no drive table: " << err;
}

// Drives behind an emulated MegaRAID controller, each a description of its
// own: the controller's name stands for its drives, which answer exactly
// as the same descriptions opened directly.
TEST_F(ToolEndToEnd, DrivesBehindAMegaraidControllerAnswerAsWhenAttachedDirectly)
{
	const run_result behind = run("--json megaraid:megaraid/controller.txt");
	// The order must be that of the drives with ids 8, 9 and 12 in the controller's description,
	// because the results are compared by position.
	const run_result direct = run("--json ssd-used-3.txt sata-ssd-used-7.txt hdd.txt");
	EXPECT_EQ(behind.status, 0);
	EXPECT_EQ(behind.status, direct.status);
	nlohmann::json b = nlohmann::json::parse(behind.out)["devices"];
	nlohmann::json d = nlohmann::json::parse(direct.out)["devices"];
	ASSERT_EQ(b.size(), 3u);
	ASSERT_EQ(d.size(), 3u);
	const char *ids[] = { "8", "9", "12" };
	for (size_t i = 0; i < 3; i++) {
		SCOPED_TRACE(ids[i]);
		EXPECT_EQ(b[i]["device"], std::string("megaraid:megaraid/controller.txt:") + ids[i]);
		// The name is the one member that may differ, so it is made equal and the objects are then
		// compared whole. A member added to the JSON later is covered without a change here.
		d[i]["device"] = b[i]["device"];
		EXPECT_EQ(b[i], d[i]);
	}

	const run_result one = run("megaraid:megaraid/controller.txt:9");
	EXPECT_EQ(one.status, 0);
	// The line break in front ties the match to the start of a row, and the name with its id shows
	// that the drive is listed under the target as given.
	EXPECT_NE(one.out.find("\nmegaraid:megaraid/controller.txt:9  ATA     SATA SSD 480G  7%"),
	    std::string::npos) << one.out;

	// Two different failures in one run: a controller that cannot be opened, and a controller that
	// opens but has no drive with that id. The first must not keep the second from being tried and
	// reported.
	const run_result missing = run("megaraid:no-controller.txt megaraid:megaraid/controller.txt:5");
	EXPECT_EQ(missing.status, 1);
	EXPECT_NE(missing.out.find("cannot open the controller: cannot open no-controller.txt: No such "
				   "file or directory"), std::string::npos) << missing.out;
	EXPECT_NE(missing.out.find("INQUIRY failed: the emulated MegaRAID controller has no physical "
				   "drive 5"), std::string::npos) << missing.out;
}

// Each trace ssd-health(1) quotes for the path that answered is one that a
// run prints, whole: a drive with the Solid State Media page, SATA drives
// answered by the Device Statistics, by an attribute alone, and by the
// Device Statistics with an attribute to fall back on.
TEST_F(ToolEndToEnd, TheManPageQuotesTheTracesThatRunsPrint)
{
	std::ifstream man(SSD_HEALTH_MAN_PAGE);
	std::string page((std::istreambuf_iterator<char>(man)), std::istreambuf_iterator<char>());
	// The page's source breaks lines inside quoted traces and writes hyphens as "\-". Both are
	// undone first, since the search below compares with single lines of plain trace output.
	std::replace(page.begin(), page.end(), '\n', ' ');
	for (size_t at; (at = page.find("\\-")) != std::string::npos;)
		page.replace(at, 2, "-");

	// Makes the fourth kind of drive by copying the Device Statistics example under another ATA
	// model name, for which an attribute is known as well. The inner block closes both files, so
	// the description is fully written before the tool reads it.
	const fs::path fallback = plugins_ / "fallback.txt";
	{
		std::ifstream in(std::string(SSD_EXAMPLE_DRIVES) + "/sata-ssd-used-7.txt");
		std::ofstream out(fallback);
		for (std::string line; std::getline(in, line);)
			out << (line.starts_with("ata-model ") ? "ata-model \"TEST SSD STATS 1\"" : line)
			    << "\n";
	}
	const run_result r = run("--debug ssd-used-3.txt sata-ssd-used-7.txt "
	    "sata-samsung-attribute-only.txt " + fallback.string() + " 2>&1 >/dev/null");
	EXPECT_EQ(r.status, 0) << r.out;
	// Checks that the new model name had its effect. Without it the copy would behave like the
	// original, and the path with a fallback would not be run at all.
	ASSERT_NE(r.out.find(": served through SCSI/ATA Translation: device-statistics, else "
			     "attribute 233\n"), std::string::npos) << r.out;

	size_t quoted = 0;
	// Here at is on the opening quote, and the body moves it past the closing one, which would
	// otherwise be taken for an opening quote. The count is raised in the loop header, so it also
	// goes up for a quote skipped by continue.
	for (size_t at = 0; (at = page.find("\"served through ", at)) != std::string::npos; quoted++) {
		const size_t end = page.find('"', at + 1);
		ASSERT_NE(end, std::string::npos);
		const std::string trace = page.substr(at + 1, end - at - 1);
		at = end + 1;
		// The lead-in that the sources follow is not a trace of its own.
		if (trace.ends_with(": "))
			continue;
		SCOPED_TRACE(trace);
		// The colon in front and the line break behind demand the whole message: a quote that
		// leaves out the end of a trace, or a trace that was extended later, fails.
		EXPECT_NE(r.out.find(": " + trace + "\n"), std::string::npos) << r.out;
	}
	EXPECT_GE(quoted, 4u) << "the man page quotes the traces of every path";
}

// A drive named in several ways is asked once, under its first name; drive
// ids are decimal or 0x hex as in controller files, anything else is a
// target error; a controller without drives shows the header alone.
TEST_F(ToolEndToEnd, MegaraidTargetsParseLikeControllerFilesAndEachDriveIsAskedOnce)
{
	const std::string here = SSD_EXAMPLE_DRIVES;
	// Eight targets that come down to four rows. Four spellings name drive 9, three name
	// ssd-used-3.txt, and the controller alone stands for 8, 9 and 12, of which 9 was already
	// asked. The 09 shows that a leading zero does not mean octal. Drive 8 keeps its own row
	// although it answers like ssd-used-3.txt.
	const run_result once = run("megaraid:megaraid/controller.txt:0x9 "
	    "megaraid:megaraid/controller.txt:09 megaraid:./megaraid/controller.txt:9 "
	    "megaraid:" + here + "/megaraid/controller.txt:9 ssd-used-3.txt ./ssd-used-3.txt " +
	    here + "/ssd-used-3.txt megaraid:megaraid/controller.txt");
	EXPECT_EQ(once.status, 0);
	EXPECT_EQ(once.out,
R"(DEVICE                                VENDOR  PRODUCT        ENDURANCE USED                       USE CASE
megaraid:megaraid/controller.txt:0x9  ATA     SATA SSD 480G  7%                                   not reported
ssd-used-3.txt                        NONAME  STD SSD 960G   3%                                   not reported
megaraid:megaraid/controller.txt:8    NONAME  STD SSD 960G   3%                                   not reported
megaraid:megaraid/controller.txt:12   NONAME  STD HDD 4TB    device is not supported (code 1001)  -
)");

	// The ids fail in three ways: not a number, below the range, and 0x100 = 256, one past the
	// highest id. Each bad target still gets its own entry in the output, under the text that was
	// given.
	const run_result bad = run("--json megaraid:megaraid/controller.txt:abc "
	    "megaraid:megaraid/controller.txt:-1 megaraid:megaraid/controller.txt:0x100");
	EXPECT_EQ(bad.status, 1);
	const nlohmann::json devices = nlohmann::json::parse(bad.out)["devices"];
	ASSERT_EQ(devices.size(), 3u);
	const char *ids[] = { "abc", "-1", "0x100" };
	for (size_t i = 0; i < 3; i++) {
		SCOPED_TRACE(ids[i]);
		const std::string target = std::string("megaraid:megaraid/controller.txt:") + ids[i];
		EXPECT_EQ(devices[i]["endurance_error"]["message"], "cannot open device: " + target +
			  ": physical drive ids go from 0 to 255, decimal or 0x hex, not \"" + ids[i] +
			  "\"");
	}

	const fs::path empty = plugins_ / "empty.txt";
	// A description with its heading line alone stands for a controller that works but has no
	// drives. That is no failure, so the exit status must be 0.
	std::ofstream(empty) << "megaraid-controller\n";
	const fs::path err = plugins_ / "err";
	const run_result none = run("megaraid:" + empty.string() + " 2>" + err.string());
	EXPECT_EQ(none.status, 0);
	EXPECT_EQ(none.out, "DEVICE  VENDOR  PRODUCT  ENDURANCE USED  USE CASE\n");
	std::ifstream in(err);
	// Compares all of standard error, so the notice must appear once and nothing else may be
	// printed beside it.
	EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
		  "ssd-health: megaraid:" + empty.string() + ": the controller has no physical drives\n");
}

// A drive is one file however it is reached: a hard link and a symbolic
// link to it are asked once, under the first name; a copy is another drive.
TEST_F(ToolEndToEnd, LinksToOneDescriptionAreOneDriveAndACopyIsAnother)
{
	const fs::path drive = plugins_ / "drive.txt";
	fs::copy_file(fs::path(SSD_EXAMPLE_DRIVES) / "ssd-used-3.txt", drive);
	// A hard link shares the file itself with the original, and a symbolic link leads to it, so
	// comparing path names would not be enough to see one drive. The copy has equal content but is
	// a file of its own, which shows that content is not what counts.
	fs::create_hard_link(drive, plugins_ / "hard.txt");
	fs::create_symlink(drive, plugins_ / "soft.txt");
	fs::copy_file(drive, plugins_ / "copy.txt");
	const std::string dir = plugins_.string() + "/";
	const run_result r = run("--json " + dir + "hard.txt " + dir + "drive.txt " + dir +
	    "soft.txt " + dir + "copy.txt");
	EXPECT_EQ(r.status, 0);
	const nlohmann::json devices = nlohmann::json::parse(r.out)["devices"];
	ASSERT_EQ(devices.size(), 2u) << r.out;
	// The name reported is the first one on the command line, here the hard link, although
	// drive.txt was created first.
	EXPECT_EQ(devices[0]["device"], dir + "hard.txt");
	EXPECT_EQ(devices[1]["device"], dir + "copy.txt");
}

// Every example drive behind one emulated controller answers exactly as
// the same description opened directly: SAS and SATA drives, the SMART
// attribute path, malformed and failing drives alike. Left out is the
// example vendor plug-in's drive: that plug-in fetches its page through
// the layer's exact fetch, which a transport without a residual fails.
TEST_F(ToolEndToEnd, EveryExampleDriveAnswersTheSameBehindAMegaraidController)
{
	std::vector<std::string> files;
	// Looks at the folder itself and not below it, so the controller descriptions in the megaraid
	// subfolder are not taken for drives. A new example drive is included without a change here.
	for (const auto &e : fs::directory_iterator(SSD_EXAMPLE_DRIVES))
		if (e.path().extension() == ".txt" && e.path().filename() != "example-vendor.txt")
			files.push_back(e.path().filename().string());
	// A directory is read in no particular order. Sorting gives each file the same drive id on
	// every machine, so a failure can be compared between them.
	std::sort(files.begin(), files.end());
	// Without a lower limit the test could pass with few or no drives, for example if the folder
	// were moved.
	ASSERT_GE(files.size(), 20u);
	// Lies next to the per-test directory and not in it, so TearDown() does not remove it. The
	// test does so itself once both runs are done, ahead of the fatal checks that could leave the
	// function early.
	const fs::path controller = plugins_.parent_path() /
	    ("megaraid-all-" + std::to_string(getpid()) + ".txt");
	std::string direct_args = "--json";
	{
		std::ofstream out(controller);
		out << "megaraid-controller\n";
		for (size_t i = 0; i < files.size(); i++) {
			// The line number in the loop serves as the drive id, and the same loop builds the
			// list for the direct run. Result i of both runs therefore belongs to files[i].
			out << "drive " << i << " " SSD_EXAMPLE_DRIVES "/" << files[i] << "\n";
			direct_args += " " + files[i];
		}
	}
	const run_result behind = run("--json megaraid:" + controller.string());
	const run_result direct = run(direct_args);
	fs::remove(controller);
	// No fixed status is expected, as the folder holds drives that fail. What counts is that the
	// controller changes nothing about it.
	EXPECT_EQ(behind.status, direct.status);
	nlohmann::json b = nlohmann::json::parse(behind.out)["devices"];
	nlohmann::json d = nlohmann::json::parse(direct.out)["devices"];
	ASSERT_EQ(b.size(), files.size());
	ASSERT_EQ(d.size(), files.size());
	for (size_t i = 0; i < files.size(); i++) {
		SCOPED_TRACE(files[i]);
		EXPECT_EQ(b[i]["device"], "megaraid:" + controller.string() + ":" + std::to_string(i));
		d[i]["device"] = b[i]["device"];
		EXPECT_EQ(b[i], d[i]);
	}
}

} // namespace
