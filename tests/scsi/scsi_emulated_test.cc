// SPDX-License-Identifier: MIT
// Emulated drives through libscsi and the SCSI interface layer: what a plug-in
// sees of a drive description.
#include "libssd.h"
#include "libssd_lsi.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// A std::string, not a bare literal, so that the tests can join file names such as "/hdd.txt" to
// it with +.
const std::string drives = SSD_EXAMPLE_DRIVES;

// The trace callback gets only a format and its arguments, with no pointer to a fixture, so the
// text has to collect at namespace scope. It outlives each test, which is why Context::SetUp
// empties it.
std::string traces;
void record_trace(const char *fmt, va_list ap)
{
	// vsnprintf cuts a longer trace to 511 characters and a NUL. Nothing is added between calls,
	// so line ends in traces come from the formats themselves.
	char line[512];
	vsnprintf(line, sizeof line, fmt, ap);
	traces += line;
}

struct Context : ::testing::Test {
	lsi_data_t lsi{};
	void SetUp() override
	{
		// Emptied before the callback is installed, so that a comparison of the whole text sees
		// this test's traces alone.
		traces.clear();
		lsi_set_debug_funcs(&lsi, record_trace, nullptr);
	}
};

// Runs a command by hand through libscsi: handle, target, action, exec, then release in the
// reverse order, since the action and the target both belong to the handle.
TEST(EmulatedDrive, InquiryReportsTheDescribedIdentity)
{
	libscsi_errno_t err;
	libscsi_hdl_t *hdl = libscsi_init(LIBSCSI_VERSION, &err);
	ASSERT_NE(hdl, nullptr);
	std::string path = drives + "/example-vendor.txt";
	libscsi_target_t *tp = libscsi_open(hdl, nullptr, path.c_str());
	ASSERT_NE(tp, nullptr) << libscsi_errmsg(hdl);

	uint8_t buf[96] = {};
	libscsi_action_t *ap = libscsi_action_alloc(hdl, 0x12, LIBSCSI_AF_READ, buf, sizeof buf);
	ASSERT_NE(ap, nullptr);
	// Byte 4 of the INQUIRY command block is the allocation length. The test sets it itself, as
	// the buffer size given to the action does not stand in for it; 96 fits the single byte.
	libscsi_action_get_cdb(ap)[4] = sizeof buf;
	ASSERT_EQ(libscsi_exec(ap, tp), 0);
	EXPECT_EQ(libscsi_action_get_status(ap), SAM4_STATUS_GOOD);
	size_t len = 0;
	ASSERT_EQ(libscsi_action_get_buffer(ap, nullptr, nullptr, &len), 0);
	// The length counts the bytes transferred, not the 96 offered: standard INQUIRY data here is
	// 36 bytes.
	EXPECT_EQ(len, 36u);
	// Identity text starts at byte 8: 8 bytes of vendor, 16 of product and 4 of revision make 28,
	// each field padded with spaces and none ended by a NUL.
	EXPECT_EQ(std::string(reinterpret_cast<char *>(buf) + 8, 28),
	    "EXAMPLE DEMO SSD 1000   E001");
	libscsi_action_free(ap);
	libscsi_close(hdl, tp);
	libscsi_fini(hdl);
}

// The Unit Serial Number page as a caller reads it: INQUIRY with EVPD.
TEST(EmulatedDrive, SerialNumberPageThroughLibscsi)
{
	std::string path = std::filesystem::temp_directory_path() /
	    ("emulated_serial_" + std::to_string(getpid()) + ".txt");
	// The unnamed stream is destroyed at the end of this statement, which flushes and closes the
	// file before libscsi_open reads it.
	std::ofstream(path) << "serial \"SN 0042\"\npage 0x11\n11 00 00 00\n";
	libscsi_hdl_t *hdl = libscsi_init(LIBSCSI_VERSION, nullptr);
	ASSERT_NE(hdl, nullptr);
	libscsi_target_t *tp = libscsi_open(hdl, nullptr, path.c_str());
	ASSERT_NE(tp, nullptr) << libscsi_errmsg(hdl);

	// Each answer is a 4-byte header, whose last byte is the length, and then the data. Page 0x00
	// lists two pages, 0x00 and 0x80; page 0x80 carries the 7 characters of "SN 0042", 11 bytes in
	// all. The explicit sizes are needed because the literals contain NUL bytes.
	struct {
		uint8_t page;
		std::string answer;
	} pages[] = {
		{ 0x00, std::string("\x00\x00\x00\x02\x00\x80", 6) },
		{ 0x80, std::string("\x00\x80\x00\x07SN 0042", 11) },
	};
	for (const auto &p : pages) {
		SCOPED_TRACE(static_cast<unsigned>(p.page));
		uint8_t buf[252] = {};
		libscsi_action_t *ap = libscsi_action_alloc(hdl, 0x12, LIBSCSI_AF_READ, buf,
		    sizeof buf);
		ASSERT_NE(ap, nullptr);
		uint8_t *cdb = libscsi_action_get_cdb(ap);
		// Bit 0 of byte 1 is EVPD. It makes byte 2 a page code; without it the drive would be
		// asked for standard INQUIRY data.
		cdb[1] = 0x01;
		cdb[2] = p.page;
		cdb[4] = sizeof buf;
		ASSERT_EQ(libscsi_exec(ap, tp), 0);
		EXPECT_EQ(libscsi_action_get_status(ap), SAM4_STATUS_GOOD);
		size_t len = 0;
		ASSERT_EQ(libscsi_action_get_buffer(ap, nullptr, nullptr, &len), 0);
		EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), len), p.answer);
		libscsi_action_free(ap);
	}
	libscsi_close(hdl, tp);
	libscsi_fini(hdl);
	std::filesystem::remove(path);
}

TEST_F(Context, FetchesDescribedPagesThroughTheLayer)
{
	std::string path = drives + "/ssd-used-3.txt";
	ASSERT_EQ(lsi_scsi_init(&lsi, path.c_str()), 0) << traces;

	lsi_log_header_t *hdr = nullptr;
	struct lsi_log_parameter_header *params = nullptr;
	size_t len = 0;
	ASSERT_EQ(lsi_fetch_logpage(&lsi, 0x11, &hdr, &params, &len), 0) << traces;
	EXPECT_EQ(hdr->lh_code, 0x11);
	// The page length leaves out the page's own header: one parameter with a 4-byte header and a
	// 4-byte value gives 8.
	EXPECT_EQ(static_cast<unsigned>(hdr->lh_length), 8u);
	EXPECT_EQ(static_cast<unsigned>(params->lph_param), 1u);
	EXPECT_EQ(params->lph_length, 4);
	// Counted from the parameter's start, bytes 0 to 3 are its header and 4 to 7 its value, so
	// byte 7 is the low byte, the percentage used.
	EXPECT_EQ(reinterpret_cast<const uint8_t *>(params)[7], 3);
	free(hdr);

	// The supported-pages page is derived from the description.
	ASSERT_EQ(lsi_fetch_logpage(&lsi, 0x00, &hdr, &params, &len), 0) << traces;
	// One byte per page code, in ascending order: the page lists itself and then 0x11.
	ASSERT_EQ(len, 2u);
	EXPECT_EQ(reinterpret_cast<const uint8_t *>(params)[0], 0x00);
	EXPECT_EQ(reinterpret_cast<const uint8_t *>(params)[1], 0x11);
	free(hdr);
	lsi_scsi_fini(&lsi);
}

// Both page codes must fail in the same way, with an error code, an untouched header pointer and a
// trace that names the failing step.
TEST_F(Context, RefusedAndMissingPagesFailTheCommand)
{
	std::string path = drives + "/hdd.txt";
	ASSERT_EQ(lsi_scsi_init(&lsi, path.c_str()), 0) << traces;
	for (uchar_t page : { 0x2F, 0x11 }) {
		SCOPED_TRACE(page);
		// Without this, the message left by the first page would satisfy the search for the
		// second.
		traces.clear();
		lsi_log_header_t *hdr = nullptr;
		EXPECT_EQ(lsi_fetch_logpage(&lsi, page, &hdr, nullptr, nullptr),
		    LSIRC_COMMAND_FAILED);
		EXPECT_EQ(hdr, nullptr);
		EXPECT_NE(traces.find("lsi_issue_command: libscsi_action_get_status failed: "),
		    std::string::npos)
		    << traces;
	}
	lsi_scsi_fini(&lsi);
}

// A description of its own, in a temporary file removed at the end.
struct RefusingDrive : Context {
	std::string path = ::testing::TempDir() + "refusing-drive-" + std::to_string(getpid()) +
	    ".txt";
	void SetUp() override
	{
		// This override hides the base version, so it must be called here; otherwise no trace
		// function would be installed.
		Context::SetUp();
		// The page header gives length 8, and the single parameter, code 0x0001, holds the value
		// 3. Page 0x2f is refused explicitly, while any other page, such as 0x0d, is simply not
		// described.
		std::ofstream(path) << "vendor \"NONAME  \"\n"
				       "page 0x11\n"
				       "    11 00 00 08\n"
				       "    00 01 03 04 00 00 00 03\n"
				       "refuse 0x2f\n";
	}
	// GoogleTest calls TearDown even when a fatal assertion ends the test body early, so the file
	// goes in that case too.
	void TearDown() override { std::filesystem::remove(path); }
};

const char refused_text[] =
    "command 0x4d ended with status 0x02 (Check Condition), sense key "
    "0x5 (Illegal Request), additional sense 0x24/0x00 (Invalid field in cdb)";

TEST_F(RefusingDrive, ANonGoodStatusIsDescribedWithoutBeingAFailure)
{
	libscsi_errno_t err;
	libscsi_hdl_t *hdl = libscsi_init(LIBSCSI_VERSION, &err);
	ASSERT_NE(hdl, nullptr);
	libscsi_target_t *tp = libscsi_open(hdl, nullptr, path.c_str());
	ASSERT_NE(tp, nullptr) << libscsi_errmsg(hdl);

	// A refused page and an undescribed one must read alike, and keeping the sense data must not
	// alter the text. An unknown command differs only in its additional sense, 0x20/0x00 in place
	// of 0x24/0x00.
	struct {
		const char *name;
		uint8_t opcode;
		uint8_t page; // LOG SENSE page code
		bool keep_sense;
		const char *message;
	} const cases[] = {
		{ "refused page, sense not kept", 0x4D, 0x2F, false, refused_text },
		{ "refused page, sense kept", 0x4D, 0x2F, true, refused_text },
		{ "page the drive lacks", 0x4D, 0x0D, false, refused_text },
		{ "command the drive lacks", 0x1A, 0, false,
		    "command 0x1a ended with status 0x02 (Check Condition), sense key 0x5 "
		    "(Illegal Request), additional sense 0x20/0x00 (Invalid command operation code)" },
	};
	uint8_t buf[64];
	// The order matters: the failure provoked in the second round leaves LIBSCSI_EINVAL on the
	// handle, and completed commands do not clear it, so the clean round has to come first.
	for (libscsi_errno_t last : { LIBSCSI_ENONE, LIBSCSI_EINVAL }) {
		if (last == LIBSCSI_EINVAL) {
			// A real failure, whose reason the completions must not hide.
			ASSERT_EQ(libscsi_action_alloc(hdl, 0x7E, 0, nullptr, 0), nullptr);
			ASSERT_EQ(libscsi_errno(hdl), LIBSCSI_EINVAL);
		}
		for (const auto &c : cases) {
			SCOPED_TRACE(std::string(c.name) +
			    (last != LIBSCSI_ENONE ? " after a failure" : ""));
			uint32_t flags = LIBSCSI_AF_READ | (c.keep_sense ? LIBSCSI_AF_RQSENSE : 0);
			libscsi_action_t *ap = libscsi_action_alloc(hdl, c.opcode, flags, buf,
			    sizeof buf);
			ASSERT_NE(ap, nullptr) << libscsi_errmsg(hdl);
			uint8_t *cdb = libscsi_action_get_cdb(ap);
			if (c.opcode == 0x4D) {
				// The top two bits of byte 2 are the page control, here 1 for current cumulative
				// values, and the low six the page code: 0x40 | 0x2F gives 0x6F.
				cdb[2] = 0x40 | c.page;
				// The allocation length is big-endian in bytes 7 and 8; 64 fits the low byte, so
				// byte 7 stays 0.
				cdb[8] = sizeof buf;
			}
			// Zero means that the command ran to an end, whatever its status. The refusal shows in
			// the status and the message, while libscsi_errno keeps its earlier value.
			EXPECT_EQ(libscsi_exec(ap, tp), 0);
			EXPECT_EQ(libscsi_action_get_status(ap), SAM4_STATUS_CHECK_CONDITION);
			EXPECT_STREQ(libscsi_errmsg(hdl), c.message);
			EXPECT_EQ(libscsi_errno(hdl), last);
			size_t senselen = 0;
			if (c.keep_sense) {
				EXPECT_EQ(libscsi_action_get_sense(ap, nullptr, nullptr, &senselen),
				    0);
				EXPECT_EQ(senselen, 18u);
			}
			libscsi_action_free(ap);
		}
	}

	// A GOOD completion keeps the text of the last ending that was not.
	libscsi_action_t *ap = libscsi_action_alloc(hdl, 0x4D, LIBSCSI_AF_READ, buf, sizeof buf);
	ASSERT_NE(ap, nullptr);
	// Page control 1 with page 0x11, which this drive does describe.
	libscsi_action_get_cdb(ap)[2] = 0x51;
	libscsi_action_get_cdb(ap)[8] = sizeof buf;
	EXPECT_EQ(libscsi_exec(ap, tp), 0);
	EXPECT_EQ(libscsi_action_get_status(ap), SAM4_STATUS_GOOD);
	// The last case of the loop was the last ending that was not GOOD, so its text is the one
	// expected.
	EXPECT_STREQ(libscsi_errmsg(hdl), cases[3].message);
	EXPECT_EQ(libscsi_errno(hdl), LIBSCSI_EINVAL);
	libscsi_action_free(ap);
	libscsi_close(hdl, tp);
	libscsi_fini(hdl);
}

// The text of an ending is made when it is asked for: it still describes
// the most recent event on the handle when the actions are gone, and a
// failure after an ending, or an ending after a failure, replaces it.
TEST_F(RefusingDrive, TheTextOfAnEndingOutlivesItsAction)
{
	libscsi_errno_t err;
	libscsi_hdl_t *hdl = libscsi_init(LIBSCSI_VERSION, &err);
	ASSERT_NE(hdl, nullptr);
	libscsi_target_t *tp = libscsi_open(hdl, nullptr, path.c_str());
	ASSERT_NE(tp, nullptr) << libscsi_errmsg(hdl);
	uint8_t buf[64];
	// Frees the action before returning, so a message read afterwards cannot depend on it. The
	// lambda returns nothing because ASSERT macros need a void function.
	const auto run = [&](uint8_t opcode) {
		libscsi_action_t *ap = libscsi_action_alloc(hdl, opcode, LIBSCSI_AF_READ, buf,
		    sizeof buf);
		ASSERT_NE(ap, nullptr);
		if (opcode == 0x4D) {
			libscsi_action_get_cdb(ap)[2] = 0x40 | 0x2F;
			libscsi_action_get_cdb(ap)[8] = sizeof buf;
		}
		ASSERT_EQ(libscsi_exec(ap, tp), 0);
		libscsi_action_free(ap);
	};
	const char lacks_text[] =
	    "command 0x1a ended with status 0x02 (Check Condition), sense key "
	    "0x5 (Illegal Request), additional sense 0x20/0x00 (Invalid command "
	    "operation code)";
	run(0x4D);
	run(0x1A);
	EXPECT_STREQ(libscsi_errmsg(hdl), lacks_text);
	// Asked twice to show that reading the message neither uses it up nor changes it.
	EXPECT_STREQ(libscsi_errmsg(hdl), lacks_text);
	run(0x4D);
	ASSERT_EQ(libscsi_action_alloc(hdl, 0x7E, 0, nullptr, 0), nullptr);
	EXPECT_STREQ(libscsi_errmsg(hdl),
	    "operation code 0x7e: its group has no fixed command length");
	run(0x4D);
	EXPECT_STREQ(libscsi_errmsg(hdl), refused_text);
	// The ending replaced the failure's text but not its error number.
	EXPECT_EQ(libscsi_errno(hdl), LIBSCSI_EINVAL);
	libscsi_close(hdl, tp);
	libscsi_fini(hdl);
}

TEST_F(RefusingDrive, TheLayerTracesHowARefusedCommandEnded)
{
	ASSERT_EQ(lsi_scsi_init(&lsi, path.c_str()), 0) << traces;
	lsi_log_header_t *hdr = nullptr;
	EXPECT_EQ(lsi_fetch_logpage(&lsi, 0x2F, &hdr, nullptr, nullptr), LSIRC_COMMAND_FAILED);
	EXPECT_EQ(hdr, nullptr);
	// Compared whole, so an extra trace, from lsi_scsi_init as well, would fail the test.
	EXPECT_EQ(traces,
	    std::string("lsi_issue_log_sense: requesting page_code=0x2f, "
			"page_control=1\n"
			"lsi_issue_log_sense: cdb\n"
			"lsi_issue_command: libscsi_action_get_status failed: ") +
		refused_text + "\n");
	lsi_scsi_fini(&lsi);
}

TEST_F(Context, UnparsableDescriptionIsATargetOpenFailure)
{
	std::string path = ::testing::TempDir() + "bad-drive-" + std::to_string(getpid()) + ".txt";
	std::ofstream(path) << "vendor X\npage 0x11\n11 00 zz\n";
	EXPECT_EQ(lsi_scsi_init(&lsi, path.c_str()), LSIRC_TARGET_OPEN_FAILED);
	// The layer's trace names only the file; the reason is read below from a handle opened
	// directly on the same path.
	EXPECT_EQ(traces, "lsi_scsi_init: Error opening libscsi target: " + path + "\n");

	libscsi_errno_t err;
	libscsi_hdl_t *hdl = libscsi_init(LIBSCSI_VERSION, &err);
	ASSERT_NE(hdl, nullptr);
	EXPECT_EQ(libscsi_open(hdl, nullptr, path.c_str()), nullptr);
	EXPECT_EQ(libscsi_errno(hdl), LIBSCSI_EDESC);
	EXPECT_EQ(std::string(libscsi_errmsg(hdl)), path + ":3: not a hex byte: \"zz\"");
	libscsi_fini(hdl);
	std::filesystem::remove(path);
}

// Descriptions of a few hundred bytes are read into the stack and larger ones
// into the heap: on both sides of that limit a description opens and answers
// from its own text, and an invalid one fails the open with its line.
TEST_F(Context, DescriptionsOfEverySizeOpenAndFailAlike)
{
	const std::string path = ::testing::TempDir() + "sized-drive-" + std::to_string(getpid()) +
	    ".txt";
	for (size_t size : { 300, 4095, 4096, 4097, 20000 }) {
		SCOPED_TRACE(size);
		// Neighbouring sizes get different values, 95, 96 and 97 for 4095 to 4097, so an answer
		// left from the previous file would be noticed.
		const unsigned percent = static_cast<unsigned>(size % 100);
		char used[4];
		std::snprintf(used, sizeof used, "%02x", percent);
		for (bool valid : { true, false }) {
			std::string text = std::string("vendor ACME\npage 0x11\n") +
			    (valid ? "11 00 00 08\n" : "11 00 zz\n") + "00 01 03 04 00 00 00 " +
			    used + "\n";
			// Pads with one comment line to exactly the wanted size; the 2 stands for the "#" and
			// the newline. The valid text is 58 bytes, so size 300 takes 240 x's. The subtraction
			// is unsigned: a size below the text's length plus 2 would wrap.
			text += "#" + std::string(size - text.size() - 2, 'x') + "\n";
			ASSERT_EQ(text.size(), size);
			std::ofstream(path, std::ios::binary | std::ios::trunc) << text;

			libscsi_errno_t err;
			libscsi_hdl_t *hdl = libscsi_init(LIBSCSI_VERSION, &err);
			ASSERT_NE(hdl, nullptr);
			libscsi_target_t *tp = libscsi_open(hdl, nullptr, path.c_str());
			if (!valid) {
				EXPECT_EQ(tp, nullptr);
				EXPECT_EQ(std::string(libscsi_errmsg(hdl)),
				    path + ":3: not a hex byte: \"zz\"");
				libscsi_fini(hdl);
				// A failed open gives no target, so only the handle had to be released.
				continue;
			}
			ASSERT_NE(tp, nullptr) << libscsi_errmsg(hdl);
			libscsi_close(hdl, tp);
			libscsi_fini(hdl);

			ASSERT_EQ(lsi_scsi_init(&lsi, path.c_str()), 0) << traces;
			lsi_log_header_t *hdr = nullptr;
			struct lsi_log_parameter_header *params = nullptr;
			size_t len = 0;
			ASSERT_EQ(lsi_fetch_logpage(&lsi, 0x11, &hdr, &params, &len), 0) << traces;
			EXPECT_EQ(reinterpret_cast<const uint8_t *>(params)[7], percent);
			free(hdr);
			lsi_scsi_fini(&lsi);
		}
	}
	std::filesystem::remove(path);
}

} // namespace

namespace {

// An NVMe drive whose SMART log read fails: the command ends with CHECK
// CONDITION, and the handle's message carries the NVMe status behind it
// until a later command ends otherwise.
TEST(EmulatedNvmeDrive, AFailedSmartLogReadIsDescribedWithItsNvmeStatus)
{
	libscsi_hdl_t *hdl = libscsi_init(LIBSCSI_VERSION, nullptr);
	ASSERT_NE(hdl, nullptr);
	std::string path = drives + "/nvme-smart-log-fails.txt";
	libscsi_target_t *tp = libscsi_open(hdl, nullptr, path.c_str());
	ASSERT_NE(tp, nullptr) << libscsi_errmsg(hdl);
	uint8_t buf[64] = {};
	libscsi_action_t *ap = libscsi_action_alloc(hdl, 0x4d, LIBSCSI_AF_READ | LIBSCSI_AF_RQSENSE,
	    buf, sizeof buf);
	ASSERT_NE(ap, nullptr);
	uint8_t *cdb = libscsi_action_get_cdb(ap);
	cdb[2] = 0x51;
	cdb[8] = sizeof buf;
	ASSERT_EQ(libscsi_exec(ap, tp), 0);
	EXPECT_EQ(libscsi_action_get_status(ap), SAM4_STATUS_CHECK_CONDITION);
	EXPECT_STREQ(libscsi_errmsg(hdl),
	    "command 0x4d ended with status 0x02 (Check Condition), sense key 0x4 (Hardware "
	    "Error), additional sense 0x44/0x00 (Internal target failure): NVMe status 0x0006 "
	    "(Internal Error)");
	// The drive's failure is an ending of the command, not a libscsi error, so no error number is
	// set.
	EXPECT_EQ(libscsi_errno(hdl), LIBSCSI_ENONE);

	// A refused page has no NVMe status behind it.
	cdb[2] = 0x6f;
	// The same action runs again with only the page byte changed. The shorter message shows that
	// the NVMe status of the previous run was dropped.
	ASSERT_EQ(libscsi_exec(ap, tp), 0);
	EXPECT_STREQ(libscsi_errmsg(hdl),
	    "command 0x4d ended with status 0x02 (Check Condition), sense key 0x5 (Illegal "
	    "Request), additional sense 0x24/0x00 (Invalid field in cdb)");
	// Page 0x00 still answers.
	cdb[2] = 0x40;
	ASSERT_EQ(libscsi_exec(ap, tp), 0);
	EXPECT_EQ(libscsi_action_get_status(ap), SAM4_STATUS_GOOD);
	size_t len = 0;
	ASSERT_EQ(libscsi_action_get_buffer(ap, nullptr, nullptr, &len), 0);
	// A 4-byte header and three page codes.
	EXPECT_EQ(len, 7u);
	libscsi_action_free(ap);
	libscsi_close(hdl, tp);
	libscsi_fini(hdl);
}

} // namespace
