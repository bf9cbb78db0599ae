// SPDX-License-Identifier: MIT
// ssd-health end to end: the built tool against the example drive
// descriptions, through libssd, the generic and the example plug-in, the
// SCSI layer and libscsi's emulated engine. The preloaded shim maps the
// plug-in directory onto a per-test directory, so nothing is installed.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

namespace {

// Runs the tool as a child process and compares its exit status and captured text with expected
// literals. Before a test the fixture fills a plug-in directory with links to the built plug-ins,
// and removes it afterwards. In between, the test body passes options and drive file names to
// run(), which returns a run_result. The text and JSON expectations depend on position: rows
// follow the order of the names on the command line. The debug tests instead search the trace for
// command blocks in sequence and count the commands.
struct run_result {
	// Exit code, or -1 if popen failed or the shell did not exit normally.
	int status;
	// Standard output only; the debug tests search it too, so the trace has to arrive there and
	// not on standard error.
	std::string out;
};

class ToolEndToEnd : public ::testing::Test {
protected:
	// The process id keeps test processes running at the same time apart. Tests within one process
	// reuse the same path, and create_symlink throws on an existing name, so each SetUp relies on
	// the preceding TearDown.
	void SetUp() override
	{
		plugins_ = fs::path(::testing::TempDir()) /
		    ("ssd-health-e2e-" + std::to_string(getpid()));
		fs::create_directories(plugins_);
		// A relative link target would be resolved from the link's own directory, so the macro has
		// to hold an absolute path.
		fs::create_symlink(SSD_T10_PLUGIN, plugins_ / "t10.so");
		// The name matches the drive's padded identification in lower case with blanks as dashes:
		// "EXAMPLE " gives "example-" and "DEMO SSD 1000   " gives "demo-ssd-1000---", joined by
		// an underscore.
		fs::create_symlink(SSD_EXAMPLE_PLUGIN, plugins_ / "example-_demo-ssd-1000---.so");
	}
	// remove_all deletes the links themselves and does not follow them, so the built plug-ins
	// stay.
	void TearDown() override { fs::remove_all(plugins_); }

	// Runs the tool in the example drives' folder with @args. In the
	// sanitizer build the preloaded shim comes before the ASan runtime,
	// which is harmless (the shim allocates nothing), so that check is off.
	run_result run(const std::string &args) const
	{
		// The cd lets tests name drives by bare file name, which is also what the output shows as
		// the device. The variables are set for the tool alone, so the shell runs without the
		// shim. Paths are in single quotes, while args is left unquoted for the shell to split
		// into separate arguments.
		std::string cmd = "cd '" SSD_EXAMPLE_DRIVES "' && SSD_TEST_PLUGIN_DIR='" +
		    plugins_.string() + "' LD_PRELOAD='" SSD_PLUGIN_SHIM
		    "' ASAN_OPTIONS=verify_asan_link_order=0:$ASAN_OPTIONS '" SSD_HEALTH "' " + args;
		FILE *p = popen(cmd.c_str(), "r");
		// ASSERT_NE cannot be used in a function that returns a value, so a failed popen is
		// recorded here and the code below checks p itself.
		EXPECT_NE(p, nullptr);
		std::string out;
		char chunk[4096];
		size_t n;
		// Reads to end of file before pclose, so the tool is not cut off while still writing.
		// Appending by count keeps any zero bytes.
		while (p != nullptr && (n = fread(chunk, 1, sizeof chunk, p)) > 0)
			out.append(chunk, n);
		// pclose gives a wait status, not an exit code: exit 1 arrives as 0x0100 and is unpacked
		// to 1 below. The -1 for a failed popen does not count as a normal exit, so it stays -1.
		int status = p != nullptr ? pclose(p) : -1;
		return { WIFEXITED(status) ? WEXITSTATUS(status) : -1, out };
	}

	fs::path plugins_;
};

// Thirteen names whose order the table, the Prometheus text and the JSON rows repeat. Adding or
// moving a drive means changing those, the size check of 13 and the index 9 used for
// ssd-malformed.txt.
const std::string all_drives = "example-vendor.txt hdd.txt sata-aborts-logs.txt sata-hdd.txt "
			       "sata-ssd-not-valid.txt sata-ssd-reports-255.txt "
			       "sata-ssd-smart-only.txt sata-ssd-used-100.txt sata-ssd-used-7.txt "
			       "ssd-malformed.txt ssd-reports-255.txt ssd-used-100.txt ssd-used-3.txt";

TEST_F(ToolEndToEnd, TableGivesTheDocumentedAnswers)
{
	run_result r = run(all_drives);
	EXPECT_EQ(r.status, 1) << "the hard disks, the malformed page and others answer no endurance";
	// The comparison includes column widths, which follow the longest cell: the 24 characters of
	// sata-ssd-reports-255.txt plus two blanks put VENDOR at offset 26. A use case that fails with
	// code 1001 shows as "-", one with 1005 as "not reported".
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

TEST_F(ToolEndToEnd, JsonParsesWithAnswersAndErrors)
{
	run_result r = run("--json " + all_drives);
	EXPECT_EQ(r.status, 1);
	nlohmann::json doc = nlohmann::json::parse(r.out);
	ASSERT_TRUE(doc.is_array());
	// Has to stop the test on a mismatch, because the loop below indexes rows by the document's
	// size and a longer array would read past its 13 entries.
	ASSERT_EQ(doc.size(), 13u);

	struct want {
		// Vendor and product keep their padding to 8 and 16 characters in JSON, whereas the table
		// and the Prometheus labels drop it.
		const char *device, *vendor, *product;
		int endurance;		// -1: null
		int endurance_code;	// 0: no error
		const char *use_case;	// null: none
		// Independent of endurance_code: sata-ssd-not-valid.txt expects 1001 for endurance but
		// 1005 for the use case. 0 means no error.
		int use_case_code;
	} rows[] = {
		{ "example-vendor.txt", "EXAMPLE ", "DEMO SSD 1000   ", 42, 0, "write-intensive", 0 },
		{ "hdd.txt", "NONAME  ", "STD HDD 4TB     ", -1, 1001, nullptr, 1001 },
		{ "sata-aborts-logs.txt", "ATA     ", "QEMU HARDDISK   ", -1, 1001, nullptr, 1001 },
		{ "sata-hdd.txt", "ATA     ", "SATA HDD 4TB    ", -1, 1001, nullptr, 1001 },
		{ "sata-ssd-not-valid.txt", "ATA     ", "SATA SSD 240G   ", -1, 1001, nullptr, 1005 },
		{ "sata-ssd-reports-255.txt", "ATA     ", "SATA SSD 1920G  ", 100, 0, nullptr, 1005 },
		{ "sata-ssd-smart-only.txt", "ATA     ", "SATA SSD 128G   ", 12, 0, nullptr, 1005 },
		{ "sata-ssd-used-100.txt", "ATA     ", "SATA SSD 960G   ", 100, 0, nullptr, 1005 },
		{ "sata-ssd-used-7.txt", "ATA     ", "SATA SSD 480G   ", 7, 0, nullptr, 1005 },
		{ "ssd-malformed.txt", "NONAME  ", "BROKEN SSD      ", -1, 4004, nullptr, 1005 },
		{ "ssd-reports-255.txt", "NONAME  ", "STD SSD 480G    ", 100, 0, nullptr, 1005 },
		{ "ssd-used-100.txt", "NONAME  ", "STD SSD 1920G   ", 100, 0, nullptr, 1005 },
		{ "ssd-used-3.txt", "NONAME  ", "STD SSD 960G    ", 3, 0, nullptr, 1005 },
	};
	for (size_t i = 0; i < doc.size(); i++) {
		// A const reference, so operator[] does not insert a missing key; the key has to exist.
		const auto &got = doc[i];
		const auto &w = rows[i];
		SCOPED_TRACE(w.device);
		EXPECT_EQ(got["device"], w.device);
		EXPECT_EQ(got["vendor"], w.vendor);
		EXPECT_EQ(got["product"], w.product);
		if (w.endurance < 0)
			EXPECT_TRUE(got["endurance_used_percent"].is_null());
		else
			EXPECT_EQ(got["endurance_used_percent"], w.endurance);
		if (w.endurance_code == 0)
			EXPECT_TRUE(got["endurance_error"].is_null());
		else
			EXPECT_EQ(got["endurance_error"]["code"], w.endurance_code);
		if (w.use_case == nullptr)
			EXPECT_TRUE(got["use_case"].is_null());
		else
			EXPECT_EQ(got["use_case"], w.use_case);
		if (w.use_case_code == 0)
			EXPECT_TRUE(got["use_case_error"].is_null());
		else
			EXPECT_EQ(got["use_case_error"]["code"], w.use_case_code);
	}
	// Entry 9 is ssd-malformed.txt, the drive with code 4004; the text is the one the table prints
	// before the code.
	EXPECT_EQ(doc[9]["endurance_error"]["message"],
	    "data returned from device differed from expectations");
}

TEST_F(ToolEndToEnd, PrometheusTextHasOneSampleForEachAnswer)
{
	run_result r = run("--prometheus " + all_drives);
	EXPECT_EQ(r.status, 1);
	// A drive without an answer gets no sample instead of a placeholder value: 8 of the 13 have an
	// endurance line and one has a use case. The use case travels in a label, with the constant
	// value 1.
	EXPECT_EQ(r.out,
R"(# HELP ssd_endurance_used_percent SSD endurance used in percent (0 = new, 100 = worn out), from the drive's endurance indicator.
# TYPE ssd_endurance_used_percent gauge
ssd_endurance_used_percent{device="example-vendor.txt",vendor="EXAMPLE",product="DEMO SSD 1000"} 42
ssd_endurance_used_percent{device="sata-ssd-reports-255.txt",vendor="ATA",product="SATA SSD 1920G"} 100
ssd_endurance_used_percent{device="sata-ssd-smart-only.txt",vendor="ATA",product="SATA SSD 128G"} 12
ssd_endurance_used_percent{device="sata-ssd-used-100.txt",vendor="ATA",product="SATA SSD 960G"} 100
ssd_endurance_used_percent{device="sata-ssd-used-7.txt",vendor="ATA",product="SATA SSD 480G"} 7
ssd_endurance_used_percent{device="ssd-reports-255.txt",vendor="NONAME",product="STD SSD 480G"} 100
ssd_endurance_used_percent{device="ssd-used-100.txt",vendor="NONAME",product="STD SSD 1920G"} 100
ssd_endurance_used_percent{device="ssd-used-3.txt",vendor="NONAME",product="STD SSD 960G"} 3
# HELP ssd_use_case_info SSD use case as reported by the drive's plug-in.
# TYPE ssd_use_case_info gauge
ssd_use_case_info{device="example-vendor.txt",vendor="EXAMPLE",product="DEMO SSD 1000",use_case="write-intensive"} 1
)");
}

TEST_F(ToolEndToEnd, EveryDriveAnsweringExitsZero)
{
	// Both drives lack a use case (code 1005 in the JSON test), so this also fixes that a missing
	// use case alone does not make the exit status 1.
	run_result r = run("ssd-used-3.txt ssd-used-100.txt");
	EXPECT_EQ(r.status, 0) << r.out;
}

TEST_F(ToolEndToEnd, DebugTraceShowsTheThreeCommandsOfADrive)
{
	run_result r = run("--debug ssd-used-3.txt");
	EXPECT_EQ(r.status, 0);
	// INQUIRY from the tool, LOG SENSE of page 0x00 at open, of 0x11 per query.
	const char *cdbs[] = {
		"0x00000000 12 00 00 00 24 00                                ....$.\n",
		"0x00000000 4D 00 40 00 00 00 00 FF-FB 00                    M.@.......\n",
		"0x00000000 4D 00 51 00 00 00 00 FF-FB 00                    M.Q.......\n",
	};
	// Each search starts just past the previous match, so the commands must appear in this order.
	// In the LOG SENSE blocks the low six bits of the third byte are the page: 0x40 asks for page
	// 0x00, 0x51 for page 0x11.
	size_t at = 0;
	for (const char *cdb : cdbs) {
		size_t found = r.out.find(cdb, at);
		ASSERT_NE(found, std::string::npos) << cdb << "in order, in:\n" << r.out;
		at = found + 1;
	}
	size_t commands = 0;
	// Counts the heading of each dumped command; p++ moves off the match so that find does not
	// return it again. The exact total catches extra commands, which the ordered search would let
	// through.
	for (size_t p = 0; (p = r.out.find(": cdb\n", p)) != std::string::npos; p++)
		commands++;
	EXPECT_EQ(commands, 3u) << r.out;
	EXPECT_NE(r.out.find("served through the Solid State Media log page 0x11\n"),
	    std::string::npos) << r.out;
}

// The command blocks a SATA drive is sent, in order, and the trace naming
// the path that answered.
TEST_F(ToolEndToEnd, DebugTraceShowsTheAtaPathOfSataDrives)
{
	// Each row takes a different route. sata-ssd-used-7.txt reads page 0x00 of the Device
	// Statistics and then page 0x07, while sata-hdd.txt stops after page 0x00 because 0x07 is not
	// listed there.
	struct row {
		const char *drive;
		int status;
		std::vector<const char *> cdbs;	// after INQUIRY and LOG SENSE of page 0x00
		const char *trace;
	} rows[] = {
		{ "sata-ssd-used-7.txt", 0,
		  { "85 08 0E 00 00 00 01 00-00 00 00 00 00 00 EC 00",
		    "85 09 0E 00 00 00 01 00-04 00 00 00 00 00 2F 00",
		    "85 09 0E 00 00 00 01 00-04 00 07 00 00 00 2F 00" },
		  "t10_try_ata: served through SCSI/ATA Translation: Device Statistics page 0x07\n" },
		{ "sata-ssd-smart-only.txt", 0,
		  { "85 08 0E 00 00 00 01 00-00 00 00 00 00 00 EC 00",
		    "85 08 0E 00 D5 00 01 00-04 00 4F 00 C2 00 B0 00",
		    "85 08 0E 00 D5 00 08 00-04 00 4F 00 C2 00 B0 00" },
		  "t10_ata_probe: ATA device, General Purpose Logging not supported: SMART READ LOG\n" },
		{ "sata-aborts-logs.txt", 1,
		  { "85 08 0E 00 00 00 01 00-00 00 00 00 00 00 EC 00",
		    "85 08 0E 00 D5 00 01 00-04 00 4F 00 C2 00 B0 00" },
		  "t10_ata_issue: SMART READ LOG: command aborted by the device: not supported "
		  "(sense key 0xb, additional sense 0x00/0x00, ATA status 0x41, error 0x04)\n" },
		{ "sata-hdd.txt", 1,
		  { "85 08 0E 00 00 00 01 00-00 00 00 00 00 00 EC 00",
		    "85 09 0E 00 00 00 01 00-04 00 00 00 00 00 2F 00" },
		  "t10_ata_probe: Device Statistics do not list the Solid State page 0x07\n" },
		// a SCSI drive without page 0x11 refuses the pass-through: one more command
		{ "hdd.txt", 1, { "85 08 0E 00 00 00 01 00-00 00 00 00 00 00 EC 00" },
		  "t10_ata_issue: IDENTIFY DEVICE: ATA PASS-THROUGH refused: no ATA device behind a "
		  "translation layer (sense key 0x5, additional sense 0x20/0x00, no ATA status "
		  "returned)\n" },
	};
	for (const auto &w : rows) {
		SCOPED_TRACE(w.drive);
		run_result r = run(std::string("--debug ") + w.drive);
		EXPECT_EQ(r.status, w.status);
		// Starts at the LOG SENSE of page 0x00, so the row's commands must come after it.
		size_t at = r.out.find("0x00000000 4D 00 40 ");
		// A failure here or in the inner loop leaves the whole test, so later drives are not run.
		ASSERT_NE(at, std::string::npos) << r.out;
		for (const char *cdb : w.cdbs) {
			size_t found = r.out.find(std::string("0x00000000 ") + cdb, at);
			ASSERT_NE(found, std::string::npos) << cdb << " in order, in:\n" << r.out;
			at = found + 1;
		}
		size_t commands = 0;
		for (size_t p = 0; (p = r.out.find(": cdb\n", p)) != std::string::npos; p++)
			commands++;
		// The 2 stands for INQUIRY and LOG SENSE of page 0x00, which the rows leave out:
		// sata-ssd-used-7.txt expects 2 + 3 = 5 commands, hdd.txt 2 + 1 = 3.
		EXPECT_EQ(commands, 2 + w.cdbs.size()) << r.out;
		EXPECT_NE(r.out.find(w.trace), std::string::npos) << r.out;
	}
}

// NVMe drives answer through the generic plug-in, unchanged: the translation
// lists page 0x11 and reports Percentage Used in it.
TEST_F(ToolEndToEnd, NvmeDrivesAnswerThroughTheGenericPlugin)
{
	run_result r = run("nvme-smart-log-fails.txt nvme-ssd-reports-255.txt nvme-ssd-used-100.txt "
			   "nvme-ssd-used-12.txt");
	// One drive without an endurance answer is enough for status 1, although the other three
	// answer.
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.out, R"(DEVICE                    VENDOR  PRODUCT           ENDURANCE USED                             USE CASE
nvme-smart-log-fails.txt  NVMe    EXAMPLE NVME SSD  error issuing libscsi command (code 4003)  not reported
nvme-ssd-reports-255.txt  NVMe    EXAMPLE NVME SSD  100%                                       not reported
nvme-ssd-used-100.txt     NVMe    EXAMPLE NVME SSD  100%                                       not reported
nvme-ssd-used-12.txt      NVMe    EXAMPLE NVME SSD  12%                                        not reported
)");
}

TEST_F(ToolEndToEnd, NoPluginInstalledMeansNotSupported)
{
	// Leaves the example plug-in in place, whose name does not match this drive. With t10.so
	// present the same drive answers 3%; without it the code is 1001, the same as for a hard disk.
	fs::remove(plugins_ / "t10.so");
	run_result r = run("--json ssd-used-3.txt");
	EXPECT_EQ(r.status, 1);
	nlohmann::json doc = nlohmann::json::parse(r.out);
	EXPECT_EQ(doc[0]["endurance_error"]["code"], 1001);
}

} // namespace
