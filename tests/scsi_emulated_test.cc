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

const std::string drives = SSD_EXAMPLE_DRIVES;

// Shared by the whole file because the callback gets only a format and its arguments, with no
// pointer through which to reach the fixture.
std::string traces;
void record_trace(const char *fmt, va_list ap)
{
	// A message over 511 characters is cut short here, so an exact comparison needs shorter ones.
	char line[512];
	vsnprintf(line, sizeof line, fmt, ap);
	traces += line;
}

struct Context : ::testing::Test {
	lsi_data_t lsi{};
	void SetUp() override
	{
		// The string outlives each fixture, so text from an earlier test would otherwise break
		// exact comparisons.
		traces.clear();
		lsi_set_debug_funcs(&lsi, record_trace, nullptr);
	}
};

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
	// Byte 4 of a six-byte INQUIRY is the low byte of the allocation length; 96 fits in it.
	libscsi_action_get_cdb(ap)[4] = sizeof buf;
	ASSERT_EQ(libscsi_exec(ap, tp), 0);
	EXPECT_EQ(libscsi_action_get_status(ap), SAM4_STATUS_GOOD);
	size_t len = 0;
	ASSERT_EQ(libscsi_action_get_buffer(ap, nullptr, nullptr, &len), 0);
	// The length is what was transferred, not the 96 bytes offered.
	EXPECT_EQ(len, 36u);
	// From offset 8 come vendor (8 bytes), product (16) and revision (4), each padded with spaces:
	// 28 in all, ending at byte 36.
	EXPECT_EQ(std::string(reinterpret_cast<char *>(buf) + 8, 28), "EXAMPLE DEMO SSD 1000   E001");
	libscsi_action_free(ap);
	libscsi_close(hdl, tp);
	libscsi_fini(hdl);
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
	// One parameter: a 4-byte header plus the 4-byte value checked below.
	EXPECT_EQ(static_cast<unsigned>(hdr->lh_length), 8u);
	EXPECT_EQ(static_cast<unsigned>(params->lph_param), 1u);
	EXPECT_EQ(params->lph_length, 4);
	// Offset 7 is the last byte of the big-endian value: 4 header bytes, then 00 00 00 03.
	EXPECT_EQ(reinterpret_cast<const uint8_t *>(params)[7], 3);
	free(hdr);

	// The supported-pages page is derived from the description.
	ASSERT_EQ(lsi_fetch_logpage(&lsi, 0x00, &hdr, &params, &len), 0) << traces;
	ASSERT_EQ(len, 2u);
	EXPECT_EQ(reinterpret_cast<const uint8_t *>(params)[0], 0x00);
	EXPECT_EQ(reinterpret_cast<const uint8_t *>(params)[1], 0x11);
	free(hdr);
	lsi_scsi_fini(&lsi);
}

TEST_F(Context, RefusedAndMissingPagesFailTheCommand)
{
	std::string path = drives + "/hdd.txt";
	ASSERT_EQ(lsi_scsi_init(&lsi, path.c_str()), 0) << traces;
	for (uchar_t page : { 0x2F, 0x11 }) {
		SCOPED_TRACE(page);
		// Without this, the first page's message would satisfy the search for the second.
		traces.clear();
		lsi_log_header_t *hdr = nullptr;
		EXPECT_EQ(lsi_fetch_logpage(&lsi, page, &hdr, nullptr, nullptr), LSIRC_COMMAND_FAILED);
		EXPECT_EQ(hdr, nullptr);
		EXPECT_NE(traces.find("lsi_issue_command: libscsi_action_get_status failed: "),
		    std::string::npos)
		    << traces;
	}
	lsi_scsi_fini(&lsi);
}

TEST_F(Context, UnparsableDescriptionIsATargetOpenFailure)
{
	std::string path = ::testing::TempDir() + "bad-drive-" + std::to_string(getpid()) + ".txt";
	// The temporary stream closes at the end of this statement, so the text is on disk before the
	// open reads it.
	std::ofstream(path) << "vendor X\npage 0x11\n11 00 zz\n";
	EXPECT_EQ(lsi_scsi_init(&lsi, path.c_str()), LSIRC_TARGET_OPEN_FAILED);
	EXPECT_EQ(traces, "lsi_scsi_init: Error opening libscsi target: " + path + "\n");

	// The layer's trace names only the path, so the parser's reason is read from a handle opened
	// directly.
	libscsi_errno_t err;
	libscsi_hdl_t *hdl = libscsi_init(LIBSCSI_VERSION, &err);
	ASSERT_NE(hdl, nullptr);
	EXPECT_EQ(libscsi_open(hdl, nullptr, path.c_str()), nullptr);
	EXPECT_EQ(libscsi_errno(hdl), LIBSCSI_EDESC);
	// The bad byte stands on the third line written above, hence ":3:".
	EXPECT_EQ(std::string(libscsi_errmsg(hdl)), path + ":3: not a hex byte: \"zz\"");
	libscsi_fini(hdl);
	std::filesystem::remove(path);
}

} // namespace
