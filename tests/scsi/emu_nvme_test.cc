// SPDX-License-Identifier: MIT
// NVMe drive descriptions: the nvme- keywords, the SMART log in the hex forms
// that common tools print, what fails with which line, and the answers.
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "emu_drive.h"
#include "emu_parsed.h"
#include "hex_layouts.h"
#include "emu_nvme.h"

namespace {

using bytes = std::vector<uint8_t>;

using ssd_test::parsed;

const std::string identity = "nvme-model \"EXAMPLE NVME SSD 1TB\"\nnvme-serial EXN1\n"
			     "nvme-firmware \"1.2.0\"\n";

// The same log, byte 0x12 at 5 and 0x77 at 0x41 and 0x1ff, in each form.
bytes expected_log()
{
	bytes log(512, 0);
	// Bytes 1 and 2 are the little-endian temperature 0x0143, 323 K. The byte at 0x1ff is the last
	// of the 512, so each form has to reach the very end.
	log[1] = 0x43;
	log[2] = 0x01;
	log[5] = 0x12;
	log[0x41] = 0x77;
	log[0x1ff] = 0x77;
	return log;
}

// The layouts that the SCSI pages read are read the same way in the log,
// where an offset places the bytes: a range, which names no single offset,
// is refused.
TEST(EmuNvme, TheSmartLogTakesEveryPastedLayout)
{
	for (const auto &l : ssd_test::hex_layout_cases) {
		SCOPED_TRACE(l.name);
		parsed d(identity + "nvme-smart-log\n" + l.lines);
		// The expected message is fixed, so a range layout in the shared table has to begin with
		// the offset 000-015:.
		if (l.range) {
			EXPECT_EQ(d.rc, -1);
			EXPECT_STREQ(d.err,
			    "d.txt:5: nvme-smart-log: offset \"000-015:\" is a range, "
			    "not one offset");
			continue;
		}
		ASSERT_EQ(d.rc, 0) << d.err;
		// The log is 512 bytes whatever was pasted; bytes that the layout does not give are zero.
		bytes want = l.bytes;
		want.resize(512);
		EXPECT_EQ(d.smart(), want);
	}
}

// Offset columns place the bytes, with gaps and repeat marks between them.
TEST(EmuNvme, TheSmartLogParsesFromEachPastedForm)
{
	const struct {
		const char *name;
		const char *log;
	} cases[] = {
		{ "xxd", R"(00000000: 0043 0100 0012 0000 0000 0000 0000 0000  .C..............
00000040: 0077 0000 0000 0000 0000 0000 0000 0000  .w..............
000001f0: 0000 0000 0000 0000 0000 0000 0000 0077  ...............w
)" },
		{ "od -Ax -tx1 with repeated lines",
		    R"(000000 00 43 01 00 00 12 00 00 00 00 00 00 00 00 00 00
000010 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
*
000040 00 77 00 00 00 00 00 00 00 00 00 00 00 00 00 00
000050 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
*
0001f0 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 77
000200
)" },
		{ "hexdump -C",
		    R"(00000000  00 43 01 00 00 12 00 00  00 00 00 00 00 00 00 00  |.C..............|
00000040  00 77 00 00 00 00 00 00  00 00 00 00 00 00 00 00  |.w..............|
000001f0  00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 77  |...............w|
)" },
		{ "libssd's dump",
		    R"(0x00000000 00 43 01 00 00 12 00 00-00 00 00 00 00 00 00 00  .C..............
0x00000040 00 77 00 00 00 00 00 00-00 00 00 00 00 00 00 00  .w..............
0x000001f0 00 00 00 00 00 00 00 00-00 00 00 00 00 00 00 77  ...............w
)" },
		{ "plain bytes, then an offset",
		    "00 43 01 00 00 12\n0040: 00 77\n01f0: 00 00 00 00 00 00 00 00 "
		    "00 00 00 00 00 00 00 77\n" },
		{ "one-digit bytes, joined by -",
		    "0 43 1-0-0-12\n0 0 0 0 0 0 0 0 0 0\n0040: 00 77\n"
		    "01ff: 77\n" },
		{ "a short xxd line whose character column looks like hex",
		    "00000000: 0043 0100 0012  .C....\n00000041: 77  ab\n000001ff: 77  ab\n" },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		parsed d(identity + "nvme-smart-log\n" + c.log);
		ASSERT_EQ(d.rc, 0) << d.err;
		ASSERT_NE(d.drive.nvme, nullptr);
		EXPECT_EQ(d.smart(), expected_log());
		// The fields have a fixed width and are filled up with spaces rather than ended by a NUL,
		// so the length is passed: 20 characters and 20 spaces make 40.
		EXPECT_EQ(std::string(d.drive.nvme->id.model, 40),
		    "EXAMPLE NVME SSD 1TB" + std::string(20, ' '));
		EXPECT_EQ(std::string(d.drive.nvme->id.serial, 20), "EXN1" + std::string(16, ' '));
		EXPECT_EQ(std::string(d.drive.nvme->id.firmware, 8), "1.2.0   ");
	}
}

TEST(EmuNvme, UnparsableDescriptionsNameFileAndLine)
{
	// Limits are tried one step beyond: nine bytes from 0x1f8 (504) would end at 513, offset 0x201
	// is 513 where 0x200 is accepted, and a model of 41 characters passes 40. The line named is
	// where the problem shows: the last line when both log and failure are absent, the * itself
	// when no offset follows it. 0043 is refused after the offset 0000000, which has no colon,
	// though the xxd form above takes it.
	const struct {
		const char *name;
		std::string text;
		const char *err;
	} cases[] = {
		{ "neither log nor failure", identity,
		    "d.txt:3: an NVMe drive needs either "
		    "\"nvme-smart-log\" or \"nvme-smart-log-fails\"" },
		{ "both log and failure", "nvme-smart-log\n00 01\nnvme-smart-log-fails 6\n",
		    "d.txt:3: an NVMe drive needs either \"nvme-smart-log\" or \"nvme-smart-log-fails\"" },
		{ "SCSI keyword after NVMe ones", "nvme-smart-log\n00\nvendor ACME\n",
		    "d.txt:3: \"vendor\": an NVMe drive is described by nvme- keywords only, with hex "
		    "lines after nvme-smart-log" },
		{ "NVMe keyword after SCSI ones", "page 0x11\n11 00 00 00\nnvme-serial X\n",
		    "d.txt:3: nvme-serial: an NVMe drive is described by nvme- keywords only, without "
		    "vendor, product, revision, serial, page, refuse, ata-model, ata-firmware, ata-gpl, "
		    "ata-log, ata-sense, ata-smart, ata-smart-attributes or ata-smart-data" },
		{ "hex outside the log", "nvme-serial X\n00 01\n",
		    "d.txt:2: \"00\": an NVMe drive is described by nvme- keywords only, with hex lines "
		    "after nvme-smart-log" },
		{ "log longer than 512 bytes",
		    "nvme-smart-log\n000001f0: " + std::string(16 * 3, ' ') +
			"\n01f8: 00 00 00 00 00 00 00 00 00\n",
		    "d.txt:3: nvme-smart-log: longer than 512 bytes" },
		{ "offset past the log", "nvme-smart-log\n00000201: 00\n",
		    "d.txt:2: nvme-smart-log: offset \"00000201:\" is past the 512 bytes" },
		{ "offset going back", "nvme-smart-log\n0010: 00\n0008: 00\n",
		    "d.txt:3: nvme-smart-log: offset 0x8 goes back" },
		{ "not hex", "nvme-smart-log\n00 0g\n",
		    "d.txt:2: nvme-smart-log: not a hex byte: \"0g\"" },
		{ "range offset", "nvme-smart-log\n000-015: 00\n",
		    "d.txt:2: nvme-smart-log: offset \"000-015:\" is a range, not one offset" },
		{ "16-bit words", "nvme-smart-log\n0000000 0043 0001\n",
		    "d.txt:2: nvme-smart-log: not a hex byte: \"0043\"" },
		{ "repeat of nothing", "nvme-smart-log\n*\n",
		    "d.txt:2: \"*\" repeats no line with an offset" },
		{ "repeat without an end", "nvme-smart-log\n0000: 00\n*\n",
		    "d.txt:3: nvme-smart-log: \"*\" is not followed by an offset" },
		{ "model too long", "nvme-model " + std::string(41, 'M') + "\n",
		    "d.txt:1: nvme-model: longer than 40 characters" },
		{ "status zero", "nvme-smart-log-fails 0\n",
		    "d.txt:1: nvme-smart-log-fails: expected an NVMe status from 0x0001 to 0x7fff, not \"0\"" },
		{ "status too large", "nvme-smart-log-fails 0x8000\n",
		    "d.txt:1: nvme-smart-log-fails: expected an NVMe status from 0x0001 to 0x7fff, not "
		    "\"0x8000\"" },
		{ "log given twice", "nvme-smart-log\n00\nnvme-smart-log\n",
		    "d.txt:3: nvme-smart-log is given twice" },
		{ "bytes on the log's line", "nvme-smart-log 00 01\n",
		    "d.txt:1: nvme-smart-log: takes no value; what it holds follows on the next lines" },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		parsed d(c.text);
		EXPECT_EQ(d.rc, -1);
		EXPECT_STREQ(d.err, c.err);
		EXPECT_EQ(d.drive.nvme, nullptr) << "released on failure";
	}
}

TEST(EmuNvme, TheDriveAnswersThroughTheTranslation)
{
	// Byte 5 is 0x65, 101: a percentage used above 100, which the page has to report unclamped.
	parsed ok(identity + "nvme-smart-log\n00 43 01 00 00 65\n");
	ASSERT_EQ(ok.rc, 0) << ok.err;
	uint8_t buf[64];
	// One reply object serves all the commands below, so emu_exec has to set it anew for each; the
	// last check depends on that.
	libscsi::scsi_reply r;
	const uint8_t inquiry[6] = { 0x12, 0, 0, 0, 36, 0 };
	libscsi::emu_exec(&ok.drive, inquiry, sizeof inquiry, buf, sizeof buf, &r);
	ASSERT_EQ(r.transferred, 36u);
	// Vendor, product and revision are 8, 16 and 4 bytes, so the model loses its " 1TB" and the
	// firmware 1.2.0 its last character.
	EXPECT_EQ(std::string(reinterpret_cast<char *>(buf + 8), 28),
	    "NVMe    EXAMPLE NVME SSD1.2.");
	const uint8_t log_sense[10] = { 0x4d, 0, 0x51, 0, 0, 0, 0, 0, 64, 0 };
	libscsi::emu_exec(&ok.drive, log_sense, sizeof log_sense, buf, sizeof buf, &r);
	// A 4-byte page header and one parameter of 4 + 4 bytes; its last byte is the percentage used.
	ASSERT_EQ(r.transferred, 12u);
	EXPECT_EQ(buf[11], 101);

	// A failing log is a valid thing to describe: parsing succeeds and the error comes with the
	// command that needs the log.
	parsed failing(identity + "nvme-smart-log-fails 0x0006\n");
	ASSERT_EQ(failing.rc, 0) << failing.err;
	libscsi::emu_exec(&failing.drive, log_sense, sizeof log_sense, buf, sizeof buf, &r);
	EXPECT_EQ(r.status, 0x02);
	EXPECT_EQ(r.transferred, 0u);
	EXPECT_EQ(r.sense[2], 0x04) << "HARDWARE ERROR";
	EXPECT_EQ(r.sense[12], 0x44);
	EXPECT_STREQ(r.detail, "NVMe status 0x0006 (Internal Error)");
	// Page 00h needs no log.
	const uint8_t supported[10] = { 0x4d, 0, 0x40, 0, 0, 0, 0, 0, 64, 0 };
	// The same failing drive. The answer is a 4-byte header and the three page codes 00h, 0Dh and
	// 11h.
	libscsi::emu_exec(&failing.drive, supported, sizeof supported, buf, sizeof buf, &r);
	EXPECT_EQ(r.status, 0x00);
	EXPECT_EQ(r.transferred, 7u);
	EXPECT_STREQ(r.detail, "") << "no status left over from the failed command";
}

// The captured controller, its log pasted from od as printed, answers the
// standard INQUIRY byte for byte as sg3_utils' translation did on that kernel.
TEST(EmuNvme, TheCapturedControllerAnswersAsItWasTranslated)
{
	std::ifstream in(SSD_TEST_DATA "/nvme-captured-qemu.txt");
	ASSERT_TRUE(in.good());
	std::stringstream text;
	text << in.rdbuf();
	parsed d(text.str());
	ASSERT_EQ(d.rc, 0) << d.err;
	bytes log(512, 0);
	log[1] = 0x43;
	log[2] = 0x01;
	log[0x20] = 0x01;
	log[0x40] = 0x03;
	EXPECT_EQ(d.smart(), log);

	uint8_t buf[96];
	libscsi::scsi_reply r;
	// Asks for 96 bytes and gets 36: byte 4 of the answer, 0x1f, counts the 31 bytes after the
	// first five.
	const uint8_t inquiry[6] = { 0x12, 0, 0, 0, 0x60, 0 };
	libscsi::emu_exec(&d.drive, inquiry, sizeof inquiry, buf, sizeof buf, &r);
	const bytes translated = { 0x00, 0x00, 0x06, 0x02, 0x1f, 0x00, 0x00, 0x02, 0x4e, 0x56, 0x4d,
		0x65, 0x20, 0x20, 0x20, 0x20, 0x51, 0x45, 0x4d, 0x55, 0x20, 0x4e, 0x56, 0x4d, 0x65,
		0x20, 0x43, 0x74, 0x72, 0x6c, 0x20, 0x20, 0x37, 0x2e, 0x32, 0x2e };
	// Built from the transferred count, so a wrong length fails as well as a wrong byte.
	EXPECT_EQ(bytes(buf, buf + r.transferred), translated);
	// The first 0x4d is the LOG SENSE opcode; the second is page 0x0d with the page control 0x40.
	const uint8_t temperature[10] = { 0x4d, 0, 0x4d, 0, 0, 0, 0, 0, 64, 0 };
	libscsi::emu_exec(&d.drive, temperature, sizeof temperature, buf, sizeof buf, &r);
	// A 4-byte header and two parameters of 6 bytes; the first ends at byte 9 with the
	// temperature, 323 - 273.
	ASSERT_EQ(r.transferred, 16u);
	EXPECT_EQ(buf[9], 50) << "nvme-cli: 50 C (323 Kelvin)";
}

} // namespace
