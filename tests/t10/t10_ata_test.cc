// SPDX-License-Identifier: MIT
// The generic plug-in's ATA decoding: command blocks, IDENTIFY DEVICE data
// and Device Statistics pages, as tables of byte strings.
// Rows marked "captured" hold what a Linux 6.1 kernel (libata) returned.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hex_data.h"
#include "t10_ata.h"

namespace {

using ssd_test::bytes;
using ssd_test::data_file;
using ssd_test::hex;

// A 512-byte Device Statistics page: header (revision 1, @number), then
// @body from offset 8.
bytes stats_page(uint8_t number, const bytes &body)
{
	bytes page(T10_ATA_SECTOR, 0);
	page[0] = 0x01;
	page[2] = number;
	std::copy(body.begin(), body.end(), page.begin() + 8);
	return page;
}

TEST(AtaCdb, BlocksMatchTheStandardsAndTheCapturedTools)
{
	struct row {
		const char *name;
		int gpl; // -1: IDENTIFY DEVICE
		uint8_t log;
		uint16_t page;
		uint8_t count;
		const char *cdb;
	} rows[] = {
		// captured: sg_sat_identify, sg_sat_read_gplog, sg_raw of SMART READ LOG
		{ "IdentifyDevice", -1, 0, 0, 0,
		    "85 08 0e 00 00 00 01 00 00 00 00 00 00 00 ec 00" },
		{ "ReadLogExtDirectory", 1, 0x00, 0, 1,
		    "85 09 0e 00 00 00 01 00 00 00 00 00 00 00 2f 00" },
		{ "ReadLogExtStatsList", 1, 0x04, 0, 1,
		    "85 09 0e 00 00 00 01 00 04 00 00 00 00 00 2f 00" },
		{ "ReadLogExtSolidState", 1, 0x04, 7, 1,
		    "85 09 0e 00 00 00 01 00 04 00 07 00 00 00 2f 00" },
		{ "ReadLogExtHighPage", 1, 0x04, 0x0102, 1,
		    "85 09 0e 00 00 00 01 00 04 01 02 00 00 00 2f 00" },
		{ "SmartReadLogStatsList", 0, 0x04, 0, 1,
		    "85 08 0e 00 d5 00 01 00 04 00 4f 00 c2 00 b0 00" },
		// SMART READ LOG has no page field: eight pages reach page 07h
		{ "SmartReadLogUpToSolidState", 0, 0x04, 7, 8,
		    "85 08 0e 00 d5 00 08 00 04 00 4f 00 c2 00 b0 00" },
		// SMART READ DATA: feature D0h, SMART's LBA signature, one block
		{ "SmartReadData", -2, 0, 0, 0, "85 08 0e 00 d0 00 01 00 00 00 4f 00 c2 00 b0 00" },
	};
	for (const auto &r : rows) {
		SCOPED_TRACE(r.name);
		bytes cdb(T10_ATA_CDB_LEN, 0xAA);
		if (r.gpl == -2)
			t10_ata_cdb_smart_read_data(cdb.data());
		else if (r.gpl < 0)
			t10_ata_cdb_identify(cdb.data());
		else
			t10_ata_cdb_read_log(cdb.data(), r.gpl, r.log, r.page, r.count);
		EXPECT_EQ(cdb, hex(r.cdb));
	}
}

// Word @n of IDENTIFY data set to @value.
void set_word(bytes &id, unsigned n, unsigned value)
{
	id[2 * n] = static_cast<uint8_t>(value);
	id[2 * n + 1] = static_cast<uint8_t>(value >> 8);
}

// Signs IDENTIFY data: A5h in byte 510, byte 511 making the sum zero.
void sign(bytes &id)
{
	id[510] = 0xA5;
	uint8_t sum = 0;
	for (size_t i = 0; i < 511; i++)
		sum = static_cast<uint8_t>(sum + id[i]);
	id[511] = static_cast<uint8_t>(-sum);
}

TEST(AtaIdentify, GeneralPurposeLoggingChecksumAndPacketDevices)
{
	const bytes captured = data_file("ata-identify-qemu.txt");
	ASSERT_EQ(captured.size(), 512u);

	bytes gpl84 = captured;
	set_word(gpl84, 84, 0x4020);
	bytes gpl87 = captured;
	set_word(gpl87, 87, 0x4020);
	bytes bit5_not_valid = captured; // bits 15-14 not 01b: the word means nothing
	set_word(bit5_not_valid, 84, 0xFFFF);
	set_word(bit5_not_valid, 87, 0x0020);
	bytes signed_ok = gpl84;
	sign(signed_ok);
	bytes signed_bad = signed_ok;
	signed_bad[100] ^= 0x01;
	bytes packet = captured;
	set_word(packet, 0, 0x8580);
	bytes short_data(captured.begin(), captured.begin() + 511);

	struct row {
		const char *name;
		const bytes &id;
		t10_ata_result want;
		int gpl;
	} rows[] = {
		{ "CapturedWithoutGpl", captured, T10_ATA_FOUND, 0 },
		{ "GplInWord84", gpl84, T10_ATA_FOUND, 1 },
		{ "GplInWord87", gpl87, T10_ATA_FOUND, 1 },
		{ "GplBitInWordsNotValid", bit5_not_valid, T10_ATA_FOUND, 0 },
		{ "ChecksumRight", signed_ok, T10_ATA_FOUND, 1 },
		{ "ChecksumWrong", signed_bad, T10_ATA_MALFORMED, -1 },
		{ "PacketDevice", packet, T10_ATA_MISSING, -1 },
		{ "Short", short_data, T10_ATA_MALFORMED, -1 },
	};
	for (const auto &r : rows) {
		SCOPED_TRACE(r.name);
		int gpl = -1;
		EXPECT_EQ(t10_ata_identify(r.id.data(), r.id.size(), &gpl), r.want);
		EXPECT_EQ(gpl, r.gpl);
	}
}

TEST(AtaIdentify, SmartStateAndStrings)
{
	const bytes captured = data_file("ata-identify-qemu.txt");
	ASSERT_EQ(captured.size(), 512u);
	bytes disabled = captured;
	set_word(disabled, 85, 0x4020);
	bytes unsupported = captured;
	set_word(unsupported, 82, 0x4020);
	bytes not_valid = captured; // word 87 says words 85-87 mean nothing
	set_word(not_valid, 87, 0x0000);
	EXPECT_EQ(t10_ata_smart_enabled(captured.data()), 1);
	EXPECT_EQ(t10_ata_smart_enabled(disabled.data()), 0);
	EXPECT_EQ(t10_ata_smart_enabled(unsupported.data()), 0);
	EXPECT_EQ(t10_ata_smart_enabled(not_valid.data()), 0);

	char model[41], firmware[9];
	t10_ata_id_string(captured.data(), 27, 20, model);
	t10_ata_id_string(captured.data(), 23, 4, firmware);
	EXPECT_STREQ(model, "QEMU HARDDISK");
	EXPECT_STREQ(firmware, "2.5+");

	bytes odd = captured; // "A \x01" then spaces: trimmed, control shown as "?"
	std::memset(odd.data() + 54, ' ', 40);
	odd[55] = 'A'; // the first character is a word's high byte
	odd[57] = 0x01;
	t10_ata_id_string(odd.data(), 27, 20, model);
	EXPECT_STREQ(model, "A ?");
	std::memset(odd.data() + 54, ' ', 40);
	t10_ata_id_string(odd.data(), 27, 20, model);
	EXPECT_STREQ(model, "");
}

// One attribute row as smartctl prints it, and as a table entry's bytes.
struct attr_row {
	uint8_t id;
	uint16_t flags;
	uint8_t value, worst;
	uint64_t raw;
};

// A SMART READ DATA sector holding @rows from entry @first on, signed.
bytes smart_sector(const std::vector<attr_row> &rows, size_t first = 0)
{
	bytes s(T10_ATA_SECTOR, 0);
	s[0] = 0x10; // structure revision
	for (size_t i = 0; i < rows.size(); i++) {
		uint8_t *p = s.data() + 2 + 12 * (first + i);
		p[0] = rows[i].id;
		p[1] = static_cast<uint8_t>(rows[i].flags);
		p[2] = static_cast<uint8_t>(rows[i].flags >> 8);
		p[3] = rows[i].value;
		p[4] = rows[i].worst;
		for (int b = 0; b < 6; b++)
			p[5 + b] = static_cast<uint8_t>(rows[i].raw >> (8 * b));
	}
	uint8_t sum = 0;
	for (size_t i = 0; i < 511; i++)
		sum = static_cast<uint8_t>(sum + s[i]);
	s[511] = static_cast<uint8_t>(-sum);
	return s;
}

TEST(AtaSmart, SectorChecksumAndEntries)
{
	// The capture's wear rows (ID, VALUE, WORST, raw), with other rows around.
	const std::vector<attr_row> samsung = { { 9, 0x0032, 98, 98, 7000 },
		{ 177, 0x0013, 69, 69, 955 }, { 241, 0x0032, 99, 99, 0x123456789ABCull } };
	bytes bad_sum = smart_sector(samsung);
	bad_sum[511] ^= 0x01;
	// real drives repeat IDs 1 and 246: kept in table order
	const std::vector<attr_row> repeats = { { 1, 0x0B, 100, 100, 0 },
		{ 246, 0x32, 100, 100, 7 }, { 177, 0x13, 69, 69, 955 }, { 1, 0x0B, 100, 100, 0 },
		{ 246, 0x32, 100, 100, 9 } };
	std::vector<attr_row> thirty;
	for (uint8_t i = 1; i <= 30; i++)
		thirty.push_back({ i, 0, i, i, i });
	struct row {
		const char *name;
		bytes sector;
		size_t len;
		t10_ata_result want;
		std::vector<attr_row> attrs;
	} rows[] = {
		{ "SamsungWithOthers", smart_sector(samsung), 512, T10_ATA_FOUND, samsung },
		// unused entries between used ones are skipped
		{ "GapsSkipped", smart_sector({ { 233, 0x32, 98, 98, 0 } }, 7), 512, T10_ATA_FOUND,
		    { { 233, 0x32, 98, 98, 0 } } },
		{ "AllThirtyEntries", smart_sector(thirty), 512, T10_ATA_FOUND, thirty },
		{ "NoAttributes", smart_sector({}), 512, T10_ATA_FOUND, {} },
		{ "ChecksumWrong", bad_sum, 512, T10_ATA_MALFORMED, {} },
		{ "RepeatedIds", smart_sector(repeats), 512, T10_ATA_FOUND, repeats },
		{ "Short", smart_sector(samsung), 511, T10_ATA_MALFORMED, {} },
	};
	for (const auto &r : rows) {
		SCOPED_TRACE(r.name);
		t10_ata_attr attrs[T10_ATA_SMART_ATTRS];
		size_t n = 99;
		ASSERT_EQ(t10_ata_smart_attrs(r.sector.data(), r.len, attrs, &n), r.want);
		if (r.want != T10_ATA_FOUND) {
			EXPECT_EQ(n, 99u);
			continue;
		}
		ASSERT_EQ(n, r.attrs.size());
		for (size_t i = 0; i < n; i++) {
			EXPECT_EQ(attrs[i].id, r.attrs[i].id);
			EXPECT_EQ(attrs[i].flags, r.attrs[i].flags);
			EXPECT_EQ(attrs[i].value, r.attrs[i].value);
			EXPECT_EQ(attrs[i].worst, r.attrs[i].worst);
			EXPECT_EQ(attrs[i].raw, r.attrs[i].raw);
		}
	}
}

// A repeated ID fails the lookup only when it is the one asked for and its
// copies differ.
TEST(AtaSmart, RepeatedIdsFailOnlyTheWearAttributeWhenCopiesDiffer)
{
	const attr_row wear = { 177, 0x13, 69, 69, 955 };
	struct row {
		const char *name;
		std::vector<attr_row> attrs;
		t10_ata_result want;
	} rows[] = {
		{ "Once", { { 1, 0x0B, 100, 100, 0 }, wear }, T10_ATA_FOUND },
		{ "Absent", { { 1, 0x0B, 100, 100, 0 } }, T10_ATA_MISSING },
		{ "OtherIdsRepeatWithOtherValues",
		    { { 1, 0x0B, 100, 100, 0 }, { 246, 0x32, 100, 100, 7 }, wear,
			{ 1, 0x0B, 99, 99, 3 }, { 246, 0x32, 100, 100, 9 } },
		    T10_ATA_FOUND },
		{ "IdenticalCopies", { wear, { 9, 0x32, 95, 95, 1 }, wear }, T10_ATA_FOUND },
		{ "CopiesDifferInValue", { wear, { 177, 0x13, 70, 69, 955 } }, T10_ATA_MALFORMED },
		{ "CopiesDifferInWorst", { wear, { 177, 0x13, 69, 70, 955 } }, T10_ATA_MALFORMED },
		{ "CopiesDifferInFlags", { wear, { 177, 0x12, 69, 69, 955 } }, T10_ATA_MALFORMED },
		{ "CopiesDifferInRaw", { wear, { 177, 0x13, 69, 69, 956 } }, T10_ATA_MALFORMED },
		{ "ThirdCopyDiffers", { wear, wear, { 177, 0, 0, 0, 0 } }, T10_ATA_MALFORMED },
	};
	for (const auto &r : rows) {
		SCOPED_TRACE(r.name);
		t10_ata_attr attrs[T10_ATA_SMART_ATTRS];
		for (size_t i = 0; i < r.attrs.size(); i++)
			attrs[i] = { r.attrs[i].id, r.attrs[i].flags, r.attrs[i].value,
				r.attrs[i].worst, r.attrs[i].raw };
		t10_ata_attr out = { 0, 0, 0xEE, 0, 0 };
		EXPECT_EQ(t10_ata_find_attr(attrs, r.attrs.size(), 177, &out), r.want);
		if (r.want == T10_ATA_FOUND) {
			EXPECT_EQ(out.id, 177);
			EXPECT_EQ(out.value, 69);
			EXPECT_EQ(out.raw, 955u);
		} else {
			EXPECT_EQ(out.value, 0xEE) << "untouched";
		}
	}
}

TEST(AtaSmart, WearFromTheAttribute)
{
	struct row {
		const char *name;
		attr_row a;
		t10_ata_wear how;
		t10_ata_result want;
		int percent; // -1: untouched
	} rows[] = {
		// the capture's drives: used = 100 - VALUE
		{ "SamsungMZ7GE", { 177, 0x13, 69, 69, 955 }, T10_ATA_WEAR_100_MINUS_VALUE,
		    T10_ATA_FOUND, 31 },
		{ "IntelSSDSA2M", { 233, 0x32, 98, 98, 0 }, T10_ATA_WEAR_100_MINUS_VALUE,
		    T10_ATA_FOUND, 2 },
		{ "DellOemIntel", { 245, 0x32, 97, 97, 97 }, T10_ATA_WEAR_100_MINUS_VALUE,
		    T10_ATA_FOUND, 3 },
		{ "IntelSSDSCKJB", { 245, 0x32, 93, 93, 93 }, T10_ATA_WEAR_100_MINUS_VALUE,
		    T10_ATA_FOUND, 7 },
		{ "SanDisk", { 245, 0x32, 100, 100, 100 }, T10_ATA_WEAR_100_MINUS_VALUE,
		    T10_ATA_FOUND, 0 },
		{ "Toshiba", { 233, 0x32, 100, 100, 710454 }, T10_ATA_WEAR_100_MINUS_VALUE,
		    T10_ATA_FOUND, 0 },
		{ "SandForceWorn", { 233, 0x32, 21, 21, 0 }, T10_ATA_WEAR_100_MINUS_VALUE,
		    T10_ATA_FOUND, 79 },
		// the bound of "100 - VALUE": a VALUE above 100 is on another scale, no reading
		{ "Value100", { 177, 0x13, 100, 100, 0 }, T10_ATA_WEAR_100_MINUS_VALUE,
		    T10_ATA_FOUND, 0 },
		{ "Value1", { 177, 0x13, 1, 1, 0 }, T10_ATA_WEAR_100_MINUS_VALUE, T10_ATA_FOUND,
		    99 },
		{ "Value101", { 177, 0x13, 101, 101, 0 }, T10_ATA_WEAR_100_MINUS_VALUE,
		    T10_ATA_MISSING, -1 },
		{ "Value200", { 177, 0x13, 200, 200, 0 }, T10_ATA_WEAR_100_MINUS_VALUE,
		    T10_ATA_MISSING, -1 },
		// the bound of "raw": at most 100, else a counter (the Toshiba row's 710454)
		{ "Raw", { 202, 0x30, 90, 90, 12 }, T10_ATA_WEAR_RAW, T10_ATA_FOUND, 12 },
		{ "Raw0", { 202, 0x30, 100, 100, 0 }, T10_ATA_WEAR_RAW, T10_ATA_FOUND, 0 },
		{ "Raw100", { 202, 0x30, 1, 1, 100 }, T10_ATA_WEAR_RAW, T10_ATA_FOUND, 100 },
		{ "Raw101", { 202, 0x30, 1, 1, 101 }, T10_ATA_WEAR_RAW, T10_ATA_MISSING, -1 },
		{ "RawCounter", { 233, 0x32, 100, 100, 710454 }, T10_ATA_WEAR_RAW, T10_ATA_MISSING,
		    -1 },
		{ "Raw48Bits", { 202, 0x30, 90, 90, 0xFFFFFFFFFFFFull }, T10_ATA_WEAR_RAW,
		    T10_ATA_MISSING, -1 },
		// a raw percentage in the low bytes with more above it is a counter too
		{ "RawHighBytes", { 202, 0x30, 90, 90, 0x010000000005ull }, T10_ATA_WEAR_RAW,
		    T10_ATA_MISSING, -1 },
		// all zeros, no flags: the firmware does not keep it (not 100 % used)
		{ "NotKept", { 177, 0, 0, 0, 0 }, T10_ATA_WEAR_100_MINUS_VALUE, T10_ATA_MISSING,
		    -1 },
		{ "NotKeptRaw", { 177, 0, 0, 0, 5 }, T10_ATA_WEAR_RAW, T10_ATA_MISSING, -1 },
		// 0, 254 and 255 are no normalized values in use
		{ "ValueZero", { 177, 0x13, 0, 5, 0 }, T10_ATA_WEAR_100_MINUS_VALUE,
		    T10_ATA_MISSING, -1 },
		{ "Value254", { 177, 0x13, 254, 254, 0 }, T10_ATA_WEAR_100_MINUS_VALUE,
		    T10_ATA_MISSING, -1 },
		{ "Value255", { 177, 0x13, 255, 255, 0 }, T10_ATA_WEAR_RAW, T10_ATA_MISSING, -1 },
		{ "Value253", { 177, 0x13, 253, 253, 0 }, T10_ATA_WEAR_100_MINUS_VALUE,
		    T10_ATA_MISSING, -1 },
		{ "NoHow", { 177, 0x13, 69, 69, 0 }, T10_ATA_WEAR_NONE, T10_ATA_MISSING, -1 },
	};
	for (const auto &r : rows) {
		SCOPED_TRACE(r.name);
		const t10_ata_attr a = { r.a.id, r.a.flags, r.a.value, r.a.worst, r.a.raw };
		int percent = -1;
		EXPECT_EQ(t10_ata_attr_used(&a, r.how, &percent), r.want);
		EXPECT_EQ(percent, r.percent);
	}
}

TEST(AtaDeviceStatistics, PageListNamesTheSolidStatePage)
{
	bytes last_of_255 = stats_page(0x00, { 0xFF });
	last_of_255[9 + 254] = 0x07;
	bytes no_revision = stats_page(0x00, { 3, 0x00, 0x01, 0x07 });
	no_revision[0] = 0;
	struct row {
		const char *name;
		bytes page;
		t10_ata_result want;
	} rows[] = {
		{ "ListsIt", stats_page(0x00, { 4, 0x00, 0x01, 0x04, 0x07 }), T10_ATA_FOUND },
		{ "HardDiskWithoutIt", stats_page(0x00, { 3, 0x00, 0x01, 0x04 }), T10_ATA_MISSING },
		{ "ItBeyondTheCount", stats_page(0x00, { 2, 0x00, 0x01, 0x07 }), T10_ATA_MISSING },
		{ "LastOf255Entries", last_of_255, T10_ATA_FOUND },
		{ "WrongPageNumber", stats_page(0x07, { 4, 0x00, 0x01, 0x04, 0x07 }),
		    T10_ATA_MALFORMED },
		{ "RevisionZero", no_revision, T10_ATA_MALFORMED },
		// a drive that keeps no statistics: all zeros, or an empty list
		{ "AllZero", bytes(512, 0), T10_ATA_MISSING },
		{ "EmptyList", stats_page(0x00, { 0 }), T10_ATA_MISSING },
		{ "Short", bytes(64, 0x01), T10_ATA_MALFORMED },
	};
	for (const auto &r : rows) {
		SCOPED_TRACE(r.name);
		EXPECT_EQ(t10_ata_stats_lists(r.page.data(), r.page.size(), T10_ATA_STATS_SSD),
		    r.want);
	}
}

TEST(AtaDeviceStatistics, PercentageUsedNeedsHeaderAndFlags)
{
	struct row {
		const char *name;
		bytes page;
		t10_ata_result want;
		int percent; // -1: left untouched
	} rows[] = {
		{ "Used7", stats_page(0x07, { 7, 0, 0, 0, 0, 0, 0, 0xC0 }), T10_ATA_FOUND, 7 },
		{ "Used100", stats_page(0x07, { 100, 0, 0, 0, 0, 0, 0, 0xC0 }), T10_ATA_FOUND,
		    100 },
		{ "Reports255", stats_page(0x07, { 255, 0, 0, 0, 0, 0, 0, 0xC0 }), T10_ATA_FOUND,
		    255 },
		// other flag bits (normalized, DSN, monitored condition met) change nothing
		{ "OtherFlags", stats_page(0x07, { 42, 0, 0, 0, 0, 0, 0, 0xF8 }), T10_ATA_FOUND,
		    42 },
		// only byte 0 of the value holds the percentage
		{ "HigherBytesIgnored", stats_page(0x07, { 9, 1, 2, 3, 4, 5, 6, 0xC0 }),
		    T10_ATA_FOUND, 9 },
		{ "NotValid", stats_page(0x07, { 7, 0, 0, 0, 0, 0, 0, 0x80 }), T10_ATA_INVALID,
		    -1 },
		{ "NotSupported", stats_page(0x07, { 7, 0, 0, 0, 0, 0, 0, 0x40 }), T10_ATA_MISSING,
		    -1 },
		{ "WrongPageNumber", stats_page(0x06, { 7, 0, 0, 0, 0, 0, 0, 0xC0 }),
		    T10_ATA_MALFORMED, -1 },
		{ "Short", bytes(16, 0x07), T10_ATA_MALFORMED, -1 },
	};
	for (const auto &r : rows) {
		SCOPED_TRACE(r.name);
		int percent = -1;
		EXPECT_EQ(t10_ata_percent_used(r.page.data(), r.page.size(), &percent), r.want);
		EXPECT_EQ(percent, r.percent);
	}
}

} // namespace
