// SPDX-License-Identifier: MIT
// libscsi and the layer against a real SCSI device. Runs only when
// LIBSCSI_TEST_DEVICE names one (e.g. /dev/sg0, or a SCSI disk node), so
// that it can run against a kernel SCSI target; skipped otherwise.
#include "libscsi.h"
#include "libssd_lsi.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace {

// Null when the variable is not set, so each test checks for that before it passes the name on.
const char *device()
{
	return std::getenv("LIBSCSI_TEST_DEVICE");
}

TEST(ScsiDevice, InquiryCompletesWithGoodStatus)
{
	if (device() == nullptr)
		GTEST_SKIP() << "set LIBSCSI_TEST_DEVICE to a SCSI device node to run this";
	libscsi_hdl_t *hdl = libscsi_init(LIBSCSI_VERSION, nullptr);
	ASSERT_NE(hdl, nullptr);
	libscsi_target_t *tp = libscsi_open(hdl, nullptr, device());
	ASSERT_NE(tp, nullptr) << libscsi_errmsg(hdl);

	uint8_t buf[96] = {};
	libscsi_action_t *ap = libscsi_action_alloc(hdl, 0x12, LIBSCSI_AF_READ | LIBSCSI_AF_RQSENSE,
	    buf, sizeof buf);
	ASSERT_NE(ap, nullptr);
	// Byte 4 of the 6-byte INQUIRY is the allocation length. Left at zero, it would ask the device
	// for no data at all; 96 fits in the single byte.
	libscsi_action_get_cdb(ap)[4] = sizeof buf;
	ASSERT_EQ(libscsi_exec(ap, tp), 0) << libscsi_errmsg(hdl);
	EXPECT_EQ(libscsi_action_get_status(ap), SAM4_STATUS_GOOD);
	size_t len = 0;
	ASSERT_EQ(libscsi_action_get_buffer(ap, nullptr, nullptr, &len), 0);
	EXPECT_GE(len, 36u) << "standard INQUIRY data";
	EXPECT_LE(len, sizeof buf);
	libscsi_action_free(ap);
	libscsi_close(hdl, tp);
	libscsi_fini(hdl);
}

TEST(ScsiDevice, SupportedLogPagesArriveValidated)
{
	if (device() == nullptr)
		GTEST_SKIP() << "set LIBSCSI_TEST_DEVICE to a SCSI device node to run this";
	lsi_data_t lsi{};
	ASSERT_EQ(lsi_scsi_init(&lsi, device()), 0);
	lsi_log_header_t *hdr = nullptr;
	lsi_log_parameter_header *params = nullptr;
	size_t len = 0;
	// Page 0x00 is the list of supported log pages.
	ASSERT_EQ(lsi_fetch_logpage(&lsi, 0x00, &hdr, &params, &len), 0);
	EXPECT_EQ(hdr->lh_code, 0x00);
	// The length handed back counts the parameters only, as the header's own length field does,
	// and not the header.
	EXPECT_EQ(static_cast<size_t>(hdr->lh_length), len);
	// The header belongs to the caller after a successful fetch and has to be freed here.
	std::free(hdr);
	lsi_scsi_fini(&lsi);
}

// The NVMe engine against a real controller or namespace named by
// LIBSCSI_TEST_NVME (e.g. /dev/nvme0, /dev/nvme0n1 or /dev/ng0n1).
const char *nvme_device()
{
	return std::getenv("LIBSCSI_TEST_NVME");
}

TEST(NvmeDevice, AnswersInquiryAndTheHealthPagesThroughTheDefaultEngine)
{
	if (nvme_device() == nullptr)
		GTEST_SKIP() << "set LIBSCSI_TEST_NVME to an NVMe device node to run this";
	libscsi_hdl_t *hdl = libscsi_init(LIBSCSI_VERSION, nullptr);
	ASSERT_NE(hdl, nullptr);
	libscsi_target_t *tp = libscsi_open(hdl, nullptr, nvme_device());
	ASSERT_NE(tp, nullptr) << libscsi_errmsg(hdl);
	uint8_t buf[36] = {};
	libscsi_action_t *ap = libscsi_action_alloc(hdl, 0x12, LIBSCSI_AF_READ, buf, sizeof buf);
	ASSERT_NE(ap, nullptr);
	libscsi_action_get_cdb(ap)[4] = sizeof buf;
	ASSERT_EQ(libscsi_exec(ap, tp), 0) << libscsi_errmsg(hdl);
	EXPECT_EQ(libscsi_action_get_status(ap), SAM4_STATUS_GOOD);
	// The vendor field is bytes 8 to 15, padded with spaces and without a terminating null, so the
	// string is built with an explicit length of 8.
	EXPECT_EQ(std::string(reinterpret_cast<char *>(buf) + 8, 8), "NVMe    ");
	libscsi_action_free(ap);
	libscsi_close(hdl, tp);
	libscsi_fini(hdl);

	// From here on the same device is reached through the layer, which opens it by name again. The
	// handle used above is already closed.
	lsi_data_t lsi{};
	ASSERT_EQ(lsi_scsi_init(&lsi, nvme_device()), 0);
	for (uint8_t page : { 0x00, 0x0D, 0x11 }) {
		// Without the cast the page would be printed as a character, since uint8_t is a character
		// type.
		SCOPED_TRACE(static_cast<int>(page));
		lsi_log_header_t *hdr = nullptr;
		lsi_log_parameter_header *params = nullptr;
		size_t len = 0;
		ASSERT_EQ(lsi_fetch_logpage(&lsi, page, &hdr, &params, &len), 0);
		EXPECT_EQ(hdr->lh_code, page);
		// Each fetch hands over a new header, so it is freed within the loop, while the open
		// device serves all three pages.
		std::free(hdr);
	}
	lsi_scsi_fini(&lsi);
}

} // namespace
