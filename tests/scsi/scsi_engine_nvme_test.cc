// SPDX-License-Identifier: MIT
// The NVMe engine module's operations over a scripted stand-in for libnvme:
// which admin commands it sends, when, and how their failures come back.
#include "nvme_module.h"
#include "nvme_standin.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern "C" const libscsi::nvme_module libscsi_nvme_module;

namespace {

using nvme_standin::call;
using bytes = std::vector<uint8_t>;

// Not an open descriptor. It is passed to the engine and compared with what the scripted calls
// recorded.
constexpr int fake_fd = 9;
const libscsi::nvme_module &engine = libscsi_nvme_module;

// The identify data has the serial number at byte 4 (20 bytes), the model at 24 (40) and the
// firmware revision at 64 (8). They are padded with spaces and have no terminator, so the copies
// leave out the literals' null byte.
bytes id_ctrl()
{
	bytes id(4096, 0);
	std::memcpy(id.data() + 4, "S123                ", 20);
	std::memcpy(id.data() + 24, "Example NVMe SSD 1TB                    ", 40);
	std::memcpy(id.data() + 64, "FW01    ", 8);
	return id;
}

// Bytes 1 and 2 are the temperature in kelvin, little-endian: 0x013C is 316. Byte 5 is the
// percentage of rated life used.
bytes smart_log(uint8_t used)
{
	bytes log(512, 0);
	log[1] = 0x3C; // 316 K
	log[2] = 0x01;
	log[5] = used;
	return log;
}

const bytes log_sense_11 = { 0x4d, 0, 0x51, 0, 0, 0, 0, 0, 0x40, 0 };

class NvmeEngine : public ::testing::Test {
protected:
	void TearDown() override
	{
		if (state_ != nullptr)
			engine.close(state_);
		EXPECT_EQ(nvme_standin::steps_left(), 0u) << "steps of the script left over";
	}

	// Opening sends Identify Controller first, so that step goes in front and callers list only
	// what later commands will consume.
	void open_with(std::vector<nvme_standin::step> later)
	{
		later.insert(later.begin(), { call::identify_ctrl, 0, 0, id_ctrl() });
		nvme_standin::script(std::move(later));
		ASSERT_EQ(engine.open(fake_fd, &state_, err_, sizeof err_), LIBSCSI_ENONE) << err_;
	}

	libscsi_errno_t exec(const bytes &cdb)
	{
		buf_.fill(0xEE);
		return engine.exec(state_, cdb.data(), cdb.size(), buf_.data(), buf_.size(), &r_,
		    err_, sizeof err_);
	}

	void *state_ = nullptr;
	char err_[256] = "";
	std::array<uint8_t, 64> buf_{};
	libscsi::scsi_reply r_{};
};

TEST_F(NvmeEngine, OpenIdentifiesTheControllerOnceAndInquiryAsksNothingMore)
{
	open_with({});
	ASSERT_EQ(exec({ 0x12, 0, 0, 0, 36, 0 }), LIBSCSI_ENONE);
	EXPECT_EQ(r_.status, 0);
	ASSERT_EQ(r_.transferred, 36u);
	// INQUIRY has 8 bytes for the vendor, 16 for the product and 4 for the revision, so the
	// 40-byte model is cut after "SSD".
	EXPECT_EQ(std::string(reinterpret_cast<char *>(buf_.data() + 8), 28),
	    "NVMe    Example NVMe SSDFW01");
	ASSERT_EQ(exec({ 0x12, 1, 0x80, 0, 36, 0 }), LIBSCSI_ENONE);
	EXPECT_EQ(std::string(reinterpret_cast<char *>(buf_.data() + 4), 4), "S123");
	ASSERT_EQ(nvme_standin::recorded().size(), 1u);
	const auto &rec = nvme_standin::recorded()[0];
	EXPECT_EQ(rec.fd, fake_fd);
	EXPECT_EQ(rec.cns_or_lid, 1u) << "CNS 01h: Identify Controller";
	EXPECT_EQ(rec.nsid, 0u);
}

TEST_F(NvmeEngine, EachHealthPageReadsTheSmartLogAfresh)
{
	// The second log differs from the first, so an engine that kept the first would show 12 again.
	open_with({ { call::get_log_smart, 0, 0, smart_log(12) },
	    { call::get_log_smart, 0, 0, smart_log(13) },
	    { call::get_log_smart, 0, 0, smart_log(13) } });
	ASSERT_EQ(exec(log_sense_11), LIBSCSI_ENONE);
	ASSERT_EQ(r_.transferred, 12u);
	EXPECT_EQ(buf_[11], 12);
	ASSERT_EQ(exec(log_sense_11), LIBSCSI_ENONE);
	EXPECT_EQ(buf_[11], 13);
	ASSERT_EQ(exec({ 0x4d, 0, 0x4d, 0, 0, 0, 0, 0, 0x40, 0 }), LIBSCSI_ENONE);
	ASSERT_EQ(r_.transferred, 16u);
	// 316 - 273 gives 43 degrees Celsius.
	EXPECT_EQ(buf_[9], 43) << "316 K";
	// Page 00h and refused pages need no log.
	ASSERT_EQ(exec({ 0x4d, 0, 0x40, 0, 0, 0, 0, 0, 0x40, 0 }), LIBSCSI_ENONE);
	ASSERT_EQ(exec({ 0x4d, 0, 0x6f, 0, 0, 0, 0, 0, 0x40, 0 }), LIBSCSI_ENONE);
	EXPECT_EQ(r_.status, 0x02);

	const auto &recs = nvme_standin::recorded();
	// One identify and three logs for five LOG SENSE commands: the supported-pages list and the
	// refused page sent nothing.
	ASSERT_EQ(recs.size(), 4u);
	for (size_t i = 1; i < recs.size(); i++) {
		SCOPED_TRACE(i);
		EXPECT_EQ(recs[i].fd, fake_fd);
		EXPECT_EQ(recs[i].cns_or_lid, 0x02u) << "the SMART / Health Information log";
		EXPECT_EQ(recs[i].nsid, 0xFFFFFFFFu) << "the controller's, not a namespace's";
		EXPECT_EQ(recs[i].len, 512u);
	}
}

TEST_F(NvmeEngine, AFailedIoctlIsAnOperatingSystemError)
{
	// A result of -1 is a failed system call, reported through errno.
	open_with({ { call::get_log_smart, -1, EIO } });
	EXPECT_EQ(exec(log_sense_11), LIBSCSI_ESYS);
	EXPECT_STREQ(err_, "Get Log Page (SMART / Health Information) failed: Input/output error");
}

TEST_F(NvmeEngine, AnNvmeStatusEndsTheCommandWithSenseData)
{
	// A positive result is the controller's own answer, so exec() succeeds and the failure appears
	// as sense data. 0x4002 is code 0x02 with the do-not-retry bit 0x4000 set; the code picks the
	// sense data and the text, while the detail keeps the whole value.
	open_with({ { call::get_log_smart, 0x4002 } });
	ASSERT_EQ(exec(log_sense_11), LIBSCSI_ENONE);
	EXPECT_EQ(r_.status, 0x02);
	EXPECT_EQ(r_.transferred, 0u);
	ASSERT_EQ(r_.sense_len, 18u);
	EXPECT_EQ(r_.sense[2], 0x05);
	EXPECT_EQ(r_.sense[12], 0x24);
	EXPECT_STREQ(r_.detail, "NVMe status 0x4002 (Invalid Field in Command)");
}

TEST_F(NvmeEngine, AFailedIdentifyRefusesTheTarget)
{
	// During open there is no command to attach sense data to, so an NVMe status becomes a refusal
	// here.
	const struct {
		const char *name;
		nvme_standin::step step;
		libscsi_errno_t err;
		const char *message;
	} cases[] = {
		{ "ioctl refused", { call::identify_ctrl, -1, ENOTTY }, LIBSCSI_ESYS,
		    "Identify Controller failed: Inappropriate ioctl for device" },
		{ "NVMe status", { call::identify_ctrl, 0x0006 }, LIBSCSI_ENOTSUP,
		    "Identify Controller ended with NVMe status 0x0006 (Internal Error)" },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		nvme_standin::script({ c.step });
		void *state = nullptr;
		EXPECT_EQ(engine.open(fake_fd, &state, err_, sizeof err_), c.err);
		EXPECT_STREQ(err_, c.message);
		// The caller gets no state from a failed open and has nothing to close.
		EXPECT_EQ(state, nullptr);
	}
}

} // namespace
