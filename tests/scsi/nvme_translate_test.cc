// SPDX-License-Identifier: MIT
// The NVMe translation: SCSI responses from Identify Controller and SMART log
// bytes, checked against what a Linux kernel's NVMe controller reported and
// what sg3_utils' own translation answered for it.
#include "nvme_translate.h"

#include <array>
#include <cstdio>
#include <string>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace {

using bytes = std::vector<uint8_t>;

// Identify Controller of an emulated controller as `nvme id-ctrl -b` read it:
// SN "SSDVM0001", MN "QEMU NVMe Ctrl", FR "7.2.22", WCTEMP 343 K.
std::array<uint8_t, libscsi::nvme_id_ctrl_len> captured_id_ctrl()
{
	std::array<uint8_t, libscsi::nvme_id_ctrl_len> id{};
	// The serial number starts at byte 4, the model number at 24 and the firmware revision at 64;
	// each is filled up with spaces.
	const uint8_t head[] = { 0x36, 0x1b, 0xf4, 0x1a, 0x53, 0x53, 0x44, 0x56, 0x4d, 0x30, 0x30,
		0x30, 0x31, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x51,
		0x45, 0x4d, 0x55, 0x20, 0x4e, 0x56, 0x4d, 0x65, 0x20, 0x43, 0x74, 0x72, 0x6c, 0x20,
		0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
		0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x37, 0x2e, 0x32,
		0x2e, 0x32, 0x32, 0x20, 0x20, 0x06, 0x00, 0x54, 0x52, 0x00, 0x07, 0x00, 0x00 };
	std::memcpy(id.data(), head, sizeof head);
	// Bytes 0x57 0x01 land at 0x10a, the warning temperature WCTEMP: 0x0157 is 343 K.
	const uint8_t at_100[] = { 0x0a, 0x01, 0x03, 0x03, 0x03, 0x07, 0x00, 0x00, 0x00, 0x00, 0x57,
		0x01, 0x75, 0x01 };
	std::memcpy(id.data() + 0x100, at_100, sizeof at_100);
	return id;
}

// Its SMART / Health log (`nvme smart-log -b`): 323 K, 0 % used.
std::array<uint8_t, libscsi::nvme_smart_log_len> captured_smart_log()
{
	std::array<uint8_t, libscsi::nvme_smart_log_len> log{};
	log[1] = 0x43;
	log[2] = 0x01;
	log[0x20] = 0x01;
	log[0x40] = 0x03;
	return log;
}

struct answer {
	uint8_t status;
	bytes data;
	bytes sense;
	std::string detail;
};

// Runs cdb against the captured controller. smart may be null for a command that needs no log.
answer translate(const bytes &cdb, const uint8_t *smart, size_t buflen = 256)
{
	libscsi::nvme_identity id;
	auto raw = captured_id_ctrl();
	libscsi::nvme_identity_from(raw.data(), raw.size(), &id);
	// With 0xEE in the buffer, a byte that is counted as transferred but was not written shows up;
	// zeros would pass as reserved bytes.
	bytes buf(buflen, 0xEE);
	libscsi::scsi_reply r;
	libscsi::nvme_translate(&id, smart, cdb.data(), cdb.size(), buf.data(), buf.size(), &r);
	EXPECT_LE(r.transferred, buflen);
	buf.resize(r.transferred);
	return { r.status, buf, bytes(r.sense, r.sense + r.sense_len), r.detail };
}

// Fixed-format sense data, 18 bytes: response code 0x70, sense key 5 in byte 2, 0x0a for the ten
// bytes after byte 7, and asc in byte 12. The qualifier in byte 13 stays 0.
bytes illegal_request(uint8_t asc)
{
	return { 0x70, 0, 0x05, 0, 0, 0, 0, 0x0a, 0, 0, 0, 0, asc, 0, 0, 0, 0, 0 };
}

// buflen is the caller's buffer, apart from the allocation length in cdb; the answer ends at
// whichever is smaller.
struct response_case {
	const char *name;
	bytes cdb;
	size_t buflen;
	bytes data;
};

// Byte for byte; the standard INQUIRY data is exactly what sg3_utils' translation
// answered for the captured controller's namespace (`sg_raw -r 96 ... 12 00 00 00 60 00`).
TEST(NvmeTranslate, ResponsesMatchTheControllersData)
{
	auto smart = captured_smart_log();
	const bytes inquiry = { 0x00, 0x00, 0x06, 0x02, 0x1f, 0x00, 0x00, 0x02, 0x4e, 0x56, 0x4d,
		0x65, 0x20, 0x20, 0x20, 0x20, 0x51, 0x45, 0x4d, 0x55, 0x20, 0x4e, 0x56, 0x4d, 0x65,
		0x20, 0x43, 0x74, 0x72, 0x6c, 0x20, 0x20, 0x37, 0x2e, 0x32, 0x2e };
	const bytes serial = { 0x00, 0x80, 0x00, 0x14, 'S', 'S', 'D', 'V', 'M', '0', '0', '0', '1',
		' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ' };
	// MN and FR as the captured controller reports them, past what INQUIRY keeps
	bytes nvme_identity = { 0x00, 0xc0, 0x00, 0x30 };
	// 14 + 26 is the 40-byte model field and the revision takes 8, together the 48 (0x30) in the
	// header.
	const std::string mn_fr = std::string("QEMU NVMe Ctrl") + std::string(26, ' ') + "7.2.22  ";
	nvme_identity.insert(nvme_identity.end(), mn_fr.begin(), mn_fr.end());
	// LOG SENSE allocation lengths are bytes 7 and 8: 0x10, 0 is 4096, so nothing is cut, and 0, 4
	// leaves the header alone. A cut answer keeps the lengths of the full one: the header still
	// says 8 although no parameter follows, and the 8-byte INQUIRY still has 0x1f in byte 4.
	// Temperatures are kelvin less 273: 50 and 70.
	const response_case cases[] = {
		{ "standard INQUIRY", { 0x12, 0, 0, 0, 0x60, 0 }, 256, inquiry },
		{ "INQUIRY cut to its allocation length", { 0x12, 0, 0, 0, 8, 0 }, 256,
		    bytes(inquiry.begin(), inquiry.begin() + 8) },
		{ "INQUIRY cut to the buffer", { 0x12, 0, 0, 0, 0x60, 0 }, 5,
		    bytes(inquiry.begin(), inquiry.begin() + 5) },
		{ "VPD 00h lists 00h, 80h and C0h", { 0x12, 1, 0x00, 0, 0xff, 0 }, 256,
		    { 0x00, 0x00, 0x00, 0x03, 0x00, 0x80, 0xc0 } },
		{ "VPD 80h holds the serial number", { 0x12, 1, 0x80, 0, 0xff, 0 }, 256, serial },
		{ "VPD C0h holds the whole model number and firmware revision",
		    { 0x12, 1, 0xc0, 0, 0xff, 0 }, 256, nvme_identity },
		{ "LOG SENSE 00h lists 00h, 0Dh and 11h", { 0x4d, 0, 0x40, 0, 0, 0, 0, 0x10, 0, 0 },
		    256, { 0x00, 0x00, 0x00, 0x03, 0x00, 0x0d, 0x11 } },
		{ "LOG SENSE 0Dh: 323 K is 50 C, reference 343 K is 70 C",
		    { 0x4d, 0, 0x4d, 0, 0, 0, 0, 0x10, 0, 0 }, 256,
		    { 0x0d, 0x00, 0x00, 0x0c, 0x00, 0x00, 0x03, 0x02, 0x00, 50, 0x00, 0x01, 0x03,
			0x02, 0x00, 70 } },
		{ "LOG SENSE 11h: Percentage Used 0", { 0x4d, 0, 0x51, 0, 0, 0, 0, 0x10, 0, 0 },
		    256,
		    { 0x11, 0x00, 0x00, 0x08, 0x00, 0x01, 0x03, 0x04, 0x00, 0x00, 0x00, 0x00 } },
		{ "LOG SENSE header only", { 0x4d, 0, 0x51, 0, 0, 0, 0, 0x00, 0x04, 0 }, 256,
		    { 0x11, 0x00, 0x00, 0x08 } },
		{ "any page control gives the current values",
		    { 0x4d, 0, 0x11, 0, 0, 0, 0, 0, 4, 0 }, 256, { 0x11, 0x00, 0x00, 0x08 } },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		answer a = translate(c.cdb, smart.data(), c.buflen);
		EXPECT_EQ(a.status, 0x00);
		EXPECT_EQ(a.data, c.data);
		EXPECT_TRUE(a.sense.empty());
	}
}

TEST(NvmeTranslate, PercentageUsedPassesOnWhatTheControllerReports)
{
	// 100 is not a ceiling: 101 and 255, the most a byte holds, come through unchanged.
	for (uint8_t used : { 0, 12, 100, 101, 255 }) {
		SCOPED_TRACE(static_cast<int>(used));
		auto smart = captured_smart_log();
		smart[5] = used;
		answer a = translate({ 0x4d, 0, 0x51, 0, 0, 0, 0, 0x10, 0, 0 }, smart.data());
		ASSERT_EQ(a.data.size(), 12u);
		EXPECT_EQ(a.data[11], used);
		// Parameter 0x0001, its control byte 0x03 and the length 4; the percentage is the last of
		// those four bytes.
		EXPECT_EQ(bytes(a.data.begin() + 4, a.data.begin() + 8),
		    (bytes{ 0x00, 0x01, 0x03, 0x04 }));
	}
}

TEST(NvmeTranslate, KelvinBecomeDegreesCelsiusWithinTheFieldsRange)
{
	// 0 K stands for no temperature and gives 0xFF. Above that the result is kelvin less 273, held
	// between 0 and 254: 272 would be negative, and 528 would give 255, which is 0xFF and would
	// read as no temperature.
	const struct {
		unsigned kelvin;
		uint8_t celsius;
	} cases[] = { { 0, 0xFF }, { 1, 0 }, { 272, 0 }, { 273, 0 }, { 274, 1 }, { 323, 50 },
		{ 527, 254 }, { 528, 254 }, { 65535, 254 } };
	for (const auto &c : cases) {
		SCOPED_TRACE(c.kelvin);
		EXPECT_EQ(libscsi::nvme_celsius(c.kelvin), c.celsius);
		auto smart = captured_smart_log();
		smart[1] = static_cast<uint8_t>(c.kelvin);
		smart[2] = static_cast<uint8_t>(c.kelvin >> 8);
		answer a = translate({ 0x4d, 0, 0x4d, 0, 0, 0, 0, 0x10, 0, 0 }, smart.data());
		ASSERT_EQ(a.data.size(), 16u);
		EXPECT_EQ(a.data[9], c.celsius);
	}
}

// asc tells the two refusals apart: 0x20 is for the opcode itself, 0x24 for a field of a CDB whose
// opcode is known.
struct refusal_case {
	const char *name;
	bytes cdb;
	uint8_t asc;
};

TEST(NvmeTranslate, EverythingElseEndsInIllegalRequest)
{
	auto smart = captured_smart_log();
	// In the last two rows page 0x11 itself is supported; what is refused is the subpage in byte 3
	// and the parameter pointer in bytes 5 and 6, where 2 is beyond the page's one parameter,
	// 0x0001.
	const refusal_case cases[] = {
		{ "TEST UNIT READY", { 0x00, 0, 0, 0, 0, 0 }, 0x20 },
		{ "READ CAPACITY", { 0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0 }, 0x20 },
		{ "INQUIRY with a page code but no EVPD", { 0x12, 0, 0x80, 0, 0xff, 0 }, 0x24 },
		{ "VPD page 83h", { 0x12, 1, 0x83, 0, 0xff, 0 }, 0x24 },
		{ "LOG SENSE of page 2Fh", { 0x4d, 0, 0x6f, 0, 0, 0, 0, 0x10, 0, 0 }, 0x24 },
		{ "LOG SENSE of page 02h", { 0x4d, 0, 0x42, 0, 0, 0, 0, 0x10, 0, 0 }, 0x24 },
		{ "LOG SENSE of a subpage", { 0x4d, 0, 0x51, 0x01, 0, 0, 0, 0x10, 0, 0 }, 0x24 },
		{ "LOG SENSE past the first parameter",
		    { 0x4d, 0, 0x51, 0, 0, 0, 0x02, 0x10, 0, 0 }, 0x24 },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		answer a = translate(c.cdb, smart.data());
		EXPECT_EQ(a.status, 0x02);
		EXPECT_TRUE(a.data.empty());
		EXPECT_EQ(a.sense, illegal_request(c.asc));
		// The translation refuses these itself; detail carries text when an NVMe status is behind
		// the error.
		EXPECT_EQ(a.detail, "");
	}
}

TEST(NvmeTranslate, OnlyTheHealthPagesNeedTheSmartLog)
{
	// The page control bits do not count: 0x11 needs the log as 0x51 does. A subpage is refused
	// whatever the log holds, so it needs none.
	const struct {
		bytes cdb;
		bool needs;
	} cases[] = {
		{ { 0x4d, 0, 0x4d, 0, 0, 0, 0, 0x10, 0, 0 }, true },
		{ { 0x4d, 0, 0x51, 0, 0, 0, 0, 0x10, 0, 0 }, true },
		{ { 0x4d, 0, 0x11, 0, 0, 0, 0, 0x10, 0, 0 }, true },
		{ { 0x4d, 0, 0x40, 0, 0, 0, 0, 0x10, 0, 0 }, false },
		{ { 0x4d, 0, 0x51, 0x01, 0, 0, 0, 0x10, 0, 0 }, false },
		{ { 0x12, 0, 0, 0, 0x60, 0 }, false },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(testing::PrintToString(c.cdb));
		EXPECT_EQ(libscsi::nvme_needs_smart_log(c.cdb.data(), c.cdb.size()), c.needs);
		// Without the log, what needs none is answered the same.
		if (!c.needs) {
			// The temporary log array lives until the whole expression ends, so the pointer is
			// good during the call. For the refused subpage both sides are empty.
			EXPECT_EQ(translate(c.cdb, nullptr).data,
			    translate(c.cdb, captured_smart_log().data()).data);
		}
	}
}

TEST(NvmeTranslate, NvmeStatusesBecomeSenseData)
{
	// 0x4002 is 0x0002 with the Do Not Retry bit, and both map to the same sense. The low byte is
	// the code and the bits above it its type: 0x0109 is type 1, code 0x09. The unknown 0x01FF
	// gets the same sense as an internal error.
	const struct {
		int status;
		uint8_t key, asc;
		const char *text;
	} cases[] = {
		{ 0x0001, 0x05, 0x20, "Invalid Command Opcode" },
		{ 0x4002, 0x05, 0x24, "Invalid Field in Command" }, // DNR set, as captured
		{ 0x0002, 0x05, 0x24, "Invalid Field in Command" },
		{ 0x0006, 0x04, 0x44, "Internal Error" },
		{ 0x0004, 0x03, 0x00, "Data Transfer Error" },
		{ 0x0082, 0x02, 0x04, "Namespace Not Ready" },
		{ 0x0109, 0x05, 0x24, "Invalid Log Page" },
		{ 0x0281, 0x03, 0x11, "Unrecovered Read Error" },
		{ 0x0007, 0x0B, 0x00, "Command Abort Requested" },
		{ 0x01FF, 0x04, 0x44, "unknown status" },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.status);
		libscsi::scsi_reply r;
		libscsi::nvme_status_result(c.status, &r);
		EXPECT_EQ(r.status, 0x02);
		EXPECT_EQ(r.transferred, 0u);
		ASSERT_EQ(r.sense_len, 18u);
		EXPECT_EQ(r.sense[0], 0x70);
		EXPECT_EQ(r.sense[2], c.key);
		EXPECT_EQ(r.sense[12], c.asc);
		char detail[80];
		// The detail shows the status as received, so 0x4002 keeps its retry bit although its text
		// is that of 0x0002.
		std::snprintf(detail, sizeof detail, "NVMe status 0x%04x (%s)", c.status, c.text);
		EXPECT_STREQ(r.detail, detail);
		EXPECT_STREQ(libscsi::nvme_status_text(c.status), c.text);
	}
}

TEST(NvmeTranslate, ShortIdentifyDataReadsAsSpaces)
{
	// 30 bytes end inside the model number: the serial number at 4 is complete, the model at 24
	// has its first 6 bytes, and the firmware at 64 is past the end.
	const uint8_t part[30] = { 0, 0, 0, 0, 'S', 'N', '1' };
	libscsi::nvme_identity id;
	libscsi::nvme_identity_from(part, sizeof part, &id);
	// Zero bytes that were supplied stay zero; spaces stand in for bytes that were not.
	EXPECT_EQ(std::string(id.serial, sizeof id.serial),
	    std::string("SN1") + std::string(17, '\0'));
	EXPECT_EQ(std::string(id.model, 6), std::string(6, '\0'));
	EXPECT_EQ(std::string(id.model + 6, sizeof id.model - 6), std::string(34, ' '));
	EXPECT_EQ(std::string(id.firmware, sizeof id.firmware), std::string(8, ' '));
	// WCTEMP at 0x10a is past the end as well and reads as 0.
	EXPECT_EQ(id.wctemp, 0);
}

} // namespace
