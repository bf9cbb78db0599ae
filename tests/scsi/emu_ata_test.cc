// SPDX-License-Identifier: MIT
// Emulated ATA drives: the ata-* keywords of a drive description, what fails
// with which message, and the answers to ATA PASS-THROUGH (16), LOG SENSE
// and INQUIRY of such a drive.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "emu_ata.h"
#include "emu_drive.h"
#include "emu_parsed.h"
#include "hex_layouts.h"

namespace {

using libscsi::emu_drive;
using libscsi::emu_exec;
using libscsi::emu_free;
using libscsi::emu_parse;
using libscsi::scsi_reply;
using bytes = std::vector<uint8_t>;

using ssd_test::parsed;

// Baseline description that most tests extend by appending keyword lines, so it must end in a
// newline. It describes log 04h pages 0 and 7 only, one as bare hex bytes and one with offset
// prefixes. Page 0 is the page list: byte 8 holds the count 3, followed by the page numbers 00, 01
// and 07. Changing these bytes means changing the expected sectors in the log read test as well.
const char *const ssd = R"(# a SATA SSD
ata-model "SATA SSD 480G EMULATED"
revision  "SV01"
ata-log 0x04 0x00
    01 00 00 00 00 00 00 00  03 00 01 07
ata-log 0x04 7
    000: 01 00 07 00 00 00 00 00
    008: 07 00 00 00 00 00 00 c0
)";

// ATA PASS-THROUGH (16) holding IDENTIFY DEVICE (ECh). Byte 1 is the protocol shifted left by one:
// 4 << 1 = 08h, PIO data-in. Byte 2, 0Eh, combines T_DIR (08h, from the device), BYT_BLOK (04h,
// count in blocks) and T_LENGTH 2 (length taken from the COUNT field, byte 6). The invalid-field
// test copies this block and spoils one property at a time.
bytes identify = { 0x85, 0x08, 0x0E, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xEC, 0 };

bytes read_log_ext(uint8_t log, uint16_t page, uint8_t count)
{
	// Bit 0 of byte 1 (09h = 4 << 1 | 1) marks a 48-bit command. The log address goes into LBA
	// bits 7:0 (byte 8), the page's low byte into bits 15:8 (byte 10) and its high byte into bits
	// 39:32 (byte 9), so the two page bytes are not in ascending significance. Page 7 of log 04h
	// gives bytes 8 to 10 as 04 00 07.
	return { 0x85, 0x09, 0x0E, 0, 0, 0, count, 0, log, static_cast<uint8_t>(page >> 8),
		static_cast<uint8_t>(page), 0, 0, 0, 0x2F, 0 };
}

bytes smart_read_log(uint8_t log, uint8_t count)
{
	// SMART (B0h) with feature D5h, READ LOG. 4Fh and C2h in the middle and high LBA bytes are the
	// signature that SMART commands require, which leaves no room for a page number: a read starts
	// at page 0 and reaches later pages only through a larger count.
	return { 0x85, 0x08, 0x0E, 0, 0xD5, 0, count, 0, log, 0, 0x4F, 0, 0xC2, 0, 0xB0, 0 };
}

TEST(EmuAta, InquiryReportsAtaAndTheModelAndLogSenseIsRefused)
{
	parsed d(ssd);
	ASSERT_EQ(d.rc, 0) << d.err;
	scsi_reply r = d.run({ 0x12, 0, 0, 0, 36, 0 });
	ASSERT_EQ(r.status, 0);
	// Bytes 8 to 35 are vendor (8), product (16) and revision (4). The 22-character model is cut
	// to the 16 of the product field, "SATA SSD 480G EM", and the revision follows without a gap.
	EXPECT_EQ(std::string(d.out.begin() + 8, d.out.begin() + 36),
	    "ATA     SATA SSD 480G EMSV01");

	// As libata refuses it: ILLEGAL REQUEST, INVALID COMMAND OPERATION CODE.
	r = d.run({ 0x4D, 0, 0x40, 0, 0, 0, 0, 0xFF, 0xFB, 0 });
	EXPECT_EQ(r.status, 2);
	// Fixed-format sense: byte 2 is the sense key (05h) and byte 12 the additional sense code
	// (20h). This description has no "page" lines; an ATA drive that has them answers LOG SENSE,
	// as a later test shows.
	EXPECT_EQ(d.sense(r),
	    (bytes{ 0x70, 0, 0x05, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x20, 0, 0, 0, 0, 0 }));
}

TEST(EmuAta, IdentifyDeviceCarriesModelFirmwareGplAndChecksum)
{
	// General purpose logging is present unless the description says "ata-gpl no". Both runs check
	// the whole sector, since the changed capability bit also changes the checksum.
	for (bool gpl : { true, false }) {
		SCOPED_TRACE(gpl ? "gpl" : "no gpl");
		parsed d(std::string(ssd) + (gpl ? "" : "ata-gpl no\n"));
		ASSERT_EQ(d.rc, 0) << d.err;
		scsi_reply r = d.run(identify);
		ASSERT_EQ(r.status, 0);
		ASSERT_EQ(d.out.size(), 512u);
		// ATA strings: two characters a word, the first in the high byte.
		EXPECT_EQ(std::string(d.out.begin() + 54, d.out.begin() + 62), "ASATS DS");
		// Firmware occupies words 23 to 26. "SV01" is padded with spaces to eight characters
		// before the bytes of each word are swapped.
		EXPECT_EQ(std::string(d.out.begin() + 46, d.out.begin() + 54), "VS10    ");
		// Bytes 168 and 169 are word 84, low byte first. Bit 5 (20h) reports general purpose
		// logging; bit 14 (40h in the high byte) marks the word as valid and so stays set in both
		// runs.
		EXPECT_EQ(d.out[168], gpl ? 0x20 : 0x00);
		EXPECT_EQ(d.out[169], 0x40);
		// Word 255: A5h in the low byte says that the high byte, 511, is a checksum chosen to make
		// all 512 bytes add up to zero modulo 256.
		EXPECT_EQ(d.out[510], 0xA5);
		uint8_t sum = 0;
		for (uint8_t b : d.out)
			sum = static_cast<uint8_t>(sum + b);
		EXPECT_EQ(sum, 0);
	}
}

TEST(EmuAta, LogReadsReturnPagesAndAbortWhatTheDriveLacks)
{
	// A log page is returned as a full 512-byte sector: the 16 described bytes, then zeros.
	bytes page7(512, 0);
	page7[0] = 0x01;
	page7[2] = 0x07;
	page7[8] = 0x07;
	page7[15] = 0xC0;
	bytes list(512, 0);
	list[0] = 0x01;
	list[8] = 3;
	list[10] = 0x01;
	list[11] = 0x07;
	// Eight blocks from page 0 cover pages 0 to 7. The pages between the described ones count as
	// part of the log, so a read across them succeeds, and page 7 lands at byte 7 * 512 = 3584.
	bytes smart8(8 * 512, 0); // pages 01h..06h read as zeros
	std::copy(list.begin(), list.end(), smart8.begin());
	std::copy(page7.begin(), page7.end(), smart8.begin() + 7 * 512);
	// The same read as a DMA command: protocol 6 gives 6 << 1 | 1 = 0Dh, and the ATA command
	// becomes 47h. Both bytes have to change together, because a mismatched pair is an invalid
	// field.
	bytes dma = read_log_ext(0x04, 7, 1);
	dma[1] = 0x0D;
	dma[14] = 0x47;

	// Rows expected to succeed compare the returned data, length included; aborted rows leave the
	// data empty. The log ends at its highest described page, so for log 04h both page 8 and two
	// blocks from page 7 run past the end and abort as a whole, without returning the part that
	// exists.
	struct row {
		const char *name;
		const char *extra; // appended to the description
		bytes cdb;
		bool aborted;
		bytes data;
	} rows[] = {
		{ "ReadLogExtPage7", "", read_log_ext(0x04, 7, 1), false, page7 },
		{ "ReadLogExtPageList", "", read_log_ext(0x04, 0, 1), false, list },
		{ "ReadLogDmaExt", "", dma, false, page7 },
		{ "SmartReadLogEightPages", "", smart_read_log(0x04, 8), false, smart8 },
		{ "SmartReadLogWithoutGpl", "ata-gpl no\n", smart_read_log(0x04, 1), false, list },
		{ "ReadLogExtWithoutGpl", "ata-gpl no\n", read_log_ext(0x04, 0, 1), true, {} },
		{ "PageBeyondTheLog", "", read_log_ext(0x04, 8, 1), true, {} },
		{ "CountBeyondTheLog", "", read_log_ext(0x04, 7, 2), true, {} },
		{ "LogNotDescribed", "", read_log_ext(0x00, 0, 1), true, {} },
		{ "SmartLogNotDescribed", "", smart_read_log(0x00, 1), true, {} },
		{ "ZeroCount", "", read_log_ext(0x04, 0, 0), true, {} },
		{ "OtherAtaCommand", "",
		    { 0x85, 0x08, 0x0E, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xA1, 0 }, true, {} },
	};
	for (const auto &r : rows) {
		SCOPED_TRACE(r.name);
		parsed d(std::string(ssd) + r.extra);
		ASSERT_EQ(d.rc, 0) << d.err;
		scsi_reply res = d.run(r.cdb);
		if (r.aborted) {
			EXPECT_EQ(res.status, 2);
			// Guards the index into the sense data below. Key 0Bh, ABORTED COMMAND, means that the
			// drive refused a well-formed command, unlike the 05h given for a command block that
			// is itself invalid.
			ASSERT_GE(res.sense_len, 18u);
			EXPECT_EQ(res.sense[2], 0x0B);
			EXPECT_EQ(res.transferred, 0u);
		} else {
			EXPECT_EQ(res.status, 0);
			EXPECT_EQ(d.out, r.data);
		}
	}
}

TEST(EmuAta, AbortedCommandsCarryTheAtaFieldsInTheChosenSenseLayout)
{
	// One failure in three layouts, with ATA error 04h and status 41h. "fixed" puts error, status,
	// device and count in bytes 3 to 6, the 48-bit flag 80h in byte 8 and the low LBA bytes 04 09
	// (log, page) from byte 9. "descriptor" has an ATA return descriptor (type 09h, length 0Ch)
	// whose LBA bytes alternate high and low parts. "legacy" puts error and status in bytes 8 and
	// 9 and the log address in byte 17.
	struct row {
		const char *format;
		bytes cdb;
		bytes sense;
	} rows[] = {
		{ "fixed", read_log_ext(0x04, 9, 1),
		    { 0xF0, 0, 0x0B, 0x04, 0x41, 0x00, 0x01, 0x0A, 0x80, 0x04, 0x09, 0x00, 0, 0, 0,
			0, 0, 0 } },
		{ "descriptor", read_log_ext(0x04, 9, 1),
		    { 0x72, 0x0B, 0, 0, 0, 0, 0, 0x0E, 0x09, 0x0C, 0x01, 0x04, 0x00, 0x01, 0x00,
			0x04, 0x00, 0x09, 0x00, 0x00, 0x00, 0x41 } },
		// as the captured Linux 6.1 kernel reported an aborted SMART READ LOG of log 04h
		{ "legacy", smart_read_log(0x05, 1),
		    { 0x70, 0, 0x0B, 0, 0, 0, 0, 0x0A, 0x04, 0x41, 0, 0x01, 0, 0, 0, 0, 0, 0x05 } },
	};
	for (const auto &r : rows) {
		SCOPED_TRACE(r.format);
		parsed d(std::string(ssd) + "ata-sense " + r.format + "\n");
		ASSERT_EQ(d.rc, 0) << d.err;
		scsi_reply res = d.run(r.cdb);
		EXPECT_EQ(res.status, 2);
		EXPECT_EQ(d.sense(res), r.sense);
	}
}

TEST(EmuAta, CommandBlocksThePassThroughCannotCarryAreInvalidFields)
{
	// Each block differs from a working one in its transfer description. 0Dh selects T_LENGTH 1,
	// the FEATURES field, while keeping direction and block unit; 06h keeps T_LENGTH 2 but clears
	// T_DIR.
	bytes t_length_features = identify;
	t_length_features[2] = 0x0D; // length in the FEATURES field
	bytes to_device = identify;
	to_device[2] = 0x06; // T_DIR 0
	bytes non_data = identify;
	non_data[1] = 3 << 1; // protocol: non-data
	// 2Fh and 47h are both supported, each with its own protocol. These two blocks cross them, so
	// the refusal must come from comparing the protocol with the command, not from either value
	// alone.
	bytes dma_as_pio = read_log_ext(0x04, 7, 1);
	dma_as_pio[14] = 0x47; // READ LOG DMA EXT with PIO data-in
	bytes pio_as_dma = read_log_ext(0x04, 7, 1);
	pio_as_dma[1] = 0x0D; // READ LOG EXT with DMA
	struct row {
		const char *name;
		bytes cdb;
	} rows[] = {
		{ "LengthInFeatures", t_length_features },
		{ "ToTheDevice", to_device },
		{ "NonData", non_data },
		{ "DmaCommandAsPio", dma_as_pio },
		{ "PioCommandAsDma", pio_as_dma },
		{ "TwelveBytes", bytes(identify.begin(), identify.begin() + 12) },
	};
	parsed d(ssd);
	ASSERT_EQ(d.rc, 0) << d.err;
	for (const auto &r : rows) {
		SCOPED_TRACE(r.name);
		scsi_reply res = d.run(r.cdb);
		EXPECT_EQ(res.status, 2);
		// ILLEGAL REQUEST with code 24h, INVALID FIELD IN CDB. The opcode is accepted, so the
		// answer is not the 20h that LOG SENSE gets on a drive without SCSI pages.
		EXPECT_EQ(res.sense[2], 0x05);
		EXPECT_EQ(res.sense[12], 0x24);
	}
}

TEST(EmuAta, LogBytesTakeOffsetAndCharacterColumns)
{
	// As smartctl prints a log page, with a range offset and characters.
	parsed d(R"(ata-model X
ata-log 0x04 7
000-015: 01 00 07 00 00 00 00 00 2a 00 00 00 00 00 00 c0 |........*.......|
016-031: 5a                                              |Z|
ata-log 0x30 0
0a0: 01 02   # a comment
)");
	ASSERT_EQ(d.rc, 0) << d.err;
	scsi_reply r = d.run(read_log_ext(0x04, 7, 1));
	ASSERT_EQ(r.status, 0);
	bytes want(512, 0);
	// The two offset lines join into 17 consecutive bytes, 5Ah following C0h. Nothing from the
	// character columns may leak in as data, although they stand on the same lines.
	bytes head = { 0x01, 0, 0x07, 0, 0, 0, 0, 0, 0x2a, 0, 0, 0, 0, 0, 0, 0xc0, 0x5a };
	std::copy(head.begin(), head.end(), want.begin());
	EXPECT_EQ(d.out, want);
	r = d.run(read_log_ext(0x30, 0, 1));
	ASSERT_EQ(r.status, 0);
	// The first line is labelled 0a0, yet its bytes come back at the start of the page: the offset
	// is not used as a position. The zero third byte shows that the trailing comment adds no data.
	EXPECT_EQ((bytes(d.out.begin(), d.out.begin() + 3)), (bytes{ 0x01, 0x02, 0x00 }));
}

// The layouts that the SCSI pages read are read the same way in a log page.
TEST(EmuAta, LogBytesTakeEveryPastedLayout)
{
	for (const auto &l : ssd_test::hex_layout_cases) {
		SCOPED_TRACE(l.name);
		parsed d(std::string("ata-model X\nata-log 0x04 7\n") + l.lines);
		ASSERT_EQ(d.rc, 0) << d.err;
		ASSERT_EQ(d.run(read_log_ext(0x04, 7, 1)).status, 0);
		bytes want = l.bytes;
		// Grows the expected bytes with zeros to one sector, as the drive pads a short page.
		want.resize(512);
		EXPECT_EQ(d.out, want);
	}
}

TEST(EmuAta, AnAtaDriveWithScsiPagesAnswersLogSense)
{
	parsed d(std::string(ssd) + "page 0x0d\n    0d 00 00 06 00 00 03 02 00 23\n");
	ASSERT_EQ(d.rc, 0) << d.err;
	// Byte 2 is page control 01b (cumulative values) over page code 0Dh: 40h | 0Dh = 4Dh. The
	// allocation length FFFBh far exceeds the page, so the reply is the page's own size: a 4-byte
	// header plus its length field of 6.
	scsi_reply r = d.run({ 0x4D, 0, 0x4D, 0, 0, 0, 0, 0xFF, 0xFB, 0 });
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(d.out, (bytes{ 0x0d, 0, 0, 6, 0, 0, 3, 2, 0, 0x23 }));
}

bytes smart_cmd(uint8_t feature, uint8_t count = 1)
{
	// Unlike smart_read_log(), this leaves the log address zero and lets the feature choose the
	// subcommand: D0h reads the attribute values, D1h the thresholds.
	return { 0x85, 0x08, 0x0E, 0, feature, 0, count, 0, 0, 0, 0x4F, 0, 0xC2, 0, 0xB0, 0 };
}

// The sum of a SMART sector's 512 bytes, which must be zero.
uint8_t sector_sum(const bytes &b)
{
	// Eight bits wide, so that it wraps modulo 256 as the checksum does.
	uint8_t sum = 0;
	for (uint8_t v : b)
		sum = static_cast<uint8_t>(sum + v);
	return sum;
}

// smartctl -A and -x rows pasted as printed, headings and legend included.
TEST(EmuAta, SmartAttributeRowsAsSmartctlPrintsThem)
{
	parsed d(R"(ata-model "Samsung SSD 850 PRO 256GB"
ata-smart-attributes
SMART Attributes Data Structure revision number: 1
Vendor Specific SMART Attributes with Thresholds:
ID# ATTRIBUTE_NAME          FLAG     VALUE WORST THRESH TYPE      UPDATED  WHEN_FAILED RAW_VALUE
  9 Power_On_Hours          0x0032   095   095   000    Old_age   Always       -       21543
177 Wear_Leveling_Count     0x0013   069   069   005    Pre-fail  Always       -       955
190 Airflow_Temperature_Cel 0x0032   067   052   000    Old_age   Always       -       33 (Min/Max 20/48)
233 Media_Wearout_Indicator PO--CK   098   098   000    -    0x123456789abc
                            ||||||_ K auto-keep
                            |______ P prefailure warning
245 100 099 002 100
)");
	ASSERT_EQ(d.rc, 0) << d.err;
	scsi_reply r = d.run(smart_cmd(0xD0), 512);
	ASSERT_EQ(r.status, 0);
	ASSERT_EQ(d.out.size(), 512u);
	EXPECT_EQ(sector_sum(d.out), 0);
	EXPECT_EQ(d.out[0], 0x10);
	// A 12-byte entry is the ID, flags (low byte first), VALUE, WORST and seven raw bytes (low
	// byte first). 21543 is 5427h, stored as 27 54. The letters PO--CK are the bits 01h + 02h +
	// 10h + 20h = 33h. Row 245 gives neither name nor flags, so its flags are zero. THRESH has no
	// place here and is checked in the D1h sector.
	const bytes want[] = {
		{ 9, 0x32, 0, 95, 95, 0x27, 0x54, 0, 0, 0, 0, 0 },
		{ 177, 0x13, 0, 69, 69, 0xBB, 0x03, 0, 0, 0, 0, 0 },
		{ 190, 0x32, 0, 67, 52, 33, 0, 0, 0, 0, 0, 0 },
		{ 233, 0x33, 0, 98, 98, 0xBC, 0x9A, 0x78, 0x56, 0x34, 0x12, 0 },
		{ 245, 0, 0, 100, 99, 100, 0, 0, 0, 0, 0, 0 },
	};
	// Entries start at byte 2, after the revision word, and follow every 12 bytes.
	for (size_t i = 0; i < 5; i++)
		EXPECT_EQ(bytes(d.out.begin() + 2 + 12 * i, d.out.begin() + 14 + 12 * i), want[i])
		    << i;
	// ID 0 marks an unused entry, so the legend lines and the closing text have not become
	// attributes.
	EXPECT_EQ(d.out[2 + 12 * 5], 0); // no sixth entry

	r = d.run(smart_cmd(0xD1), 512);
	ASSERT_EQ(r.status, 0);
	EXPECT_EQ(sector_sum(d.out), 0);
	// The threshold sector uses the same 12-byte spacing and the same order as the values, with
	// the ID followed by THRESH. The fifth entry is therefore at 2 + 12 * 4 = 50.
	EXPECT_EQ(bytes(d.out.begin() + 2, d.out.begin() + 4), (bytes{ 9, 0 }));
	EXPECT_EQ(bytes(d.out.begin() + 14, d.out.begin() + 16), (bytes{ 177, 5 }));
	EXPECT_EQ(bytes(d.out.begin() + 50, d.out.begin() + 52), (bytes{ 245, 2 }));

	// SMART READ DATA of two blocks is no such command
	r = d.run(smart_cmd(0xD0, 2), 1024);
	EXPECT_EQ(r.status, 2);
}

// The raw value bytes (5-11) of entry @i of a SMART READ DATA sector.
uint64_t raw_of(const bytes &sector, size_t i)
{
	// Walks from byte 11 of the entry down to byte 5, because the lowest byte is stored first: BB
	// 03 followed by zeros gives 3BBh = 955.
	uint64_t v = 0;
	for (int b = 6; b >= 0; b--)
		v = v << 8 | sector[2 + 12 * i + 5 + b];
	return v;
}

// Every form of raw value smartctl -x prints is read and stored as the drive
// keeps it; what is not exactly a number is refused with the line.
TEST(EmuAta, RawValuesAreReadExactlyAsSmartctlPrintsThem)
{
	// A negative value is stored in one byte and is not sign-extended: -11 becomes 256 - 11 = F5h
	// with the six bytes above it zero. Of hours and minutes only the hours are kept, and of a
	// ratio the first number. The upper limit is 2^56 - 1 = 72057594037927935, what seven raw
	// bytes can hold; one more is refused in decimal and in hex alike.
	struct row {
		const char *name;
		const char *row;
		bool ok;
		uint64_t raw; // bytes 5-11 of the entry
	} rows[] = {
		// Seagate XA...LE10063, attribute 243 as -x prints it: 56 bits in hex
		{ "Hex56Bits", "243 Unknown_Attribute PO--CK 100 100 000 - 0x071eab001a5590", true,
		    0x071eab001a5590ull },
		// Crucial CT240M500SSD1, attribute 194: a negative temperature, one signed byte
		{ "Negative", "194 Temperature_Celsius -O---K 089 044 000 - -11 (Min/Max -11/44)",
		    true, 0xF5 },
		{ "MinusOne", "194 Temperature_Celsius -O---K 100 100 000 - -1", true, 0xFF },
		{ "MinusLowest", "194 Temperature_Celsius -O---K 100 100 000 - -128", true, 0x80 },
		{ "Decimal56Bits", "241 Total_LBAs_Written -O--CK 099 099 000 - 72057594037927935",
		    true, 0xFFFFFFFFFFFFFFull },
		{ "Hex14Digits", "241 Total_LBAs_Written -O--CK 099 099 000 - 0xFFFFFFFFFFFFFF",
		    true, 0xFFFFFFFFFFFFFFull },
		{ "Note",
		    "190 Airflow_Temperature_Cel 0x0032 067 052 000 Old_age Always - 33 (Min/Max 20/48)",
		    true, 33 },
		// a "#" in the note starts a comment, which cuts the note short
		{ "NoteCutByAComment",
		    "190 Airflow_Temperature_Cel 0x0032 067 052 000 Old_age Always - 33 (Min/Max 20/48 #1)",
		    true, 33 },
		{ "Hours",
		    "9 Power_On_Hours_and_Msec 0x0032 000 000 000 Old_age Always - 29781h+21m+36.260s",
		    true, 29781 },
		{ "HoursMinutes", "9 Power_On_Hours 0x0032 099 099 000 Old_age Always - 1234h+05m",
		    true, 1234 },
		{ "Ratio", "188 Command_Timeout 0x0032 100 100 000 Old_age Always - 0/12", true,
		    0 },
		{ "NoName", "245 097 097 000 97", true, 97 },
		{ "WorstNotShown", "177 Wear_Leveling_Count PO--C- 069 --- 005 - 955", true, 955 },
		// not exactly a number
		{ "HexPrefixAlone",
		    "177 Wear_Leveling_Count 0x0013 069 069 005 Pre-fail Always - 0x", false, 0 },
		{ "ThousandsSeparator",
		    "177 Wear_Leveling_Count 0x0013 069 069 005 Pre-fail Always - 1,234", false,
		    0 },
		{ "TrailingLetters",
		    "177 Wear_Leveling_Count 0x0013 069 069 005 Pre-fail Always - 7abc", false, 0 },
		{ "HexDigitsWithoutPrefix", "177 069 069 005 abc", false, 0 },
		{ "Hex57Bits", "243 100 100 000 0x0100000000000000", false, 0 },
		{ "Decimal57Bits", "243 100 100 000 72057594037927936", false, 0 },
		{ "NegativeBeyondAByte", "194 100 100 000 -129", false, 0 },
		{ "MinusZero", "194 100 100 000 -0", false, 0 },
		{ "MinusAlone", "194 100 100 000 - -", false, 0 },
		{ "WordAfterTheRaw", "177 069 069 005 955 extra", false, 0 },
		{ "HoursCut", "9 099 099 000 1234h", false, 0 },
		{ "RatioCut", "188 100 100 000 0/", false, 0 },
		{ "ValueInHex", "177 Wear_Leveling_Count 0x0013 0x45 069 005 Pre-fail Always - 955",
		    false, 0 },
		{ "WorstInHex", "177 069 0x45 005 955", false, 0 },
		{ "ThreshInHex", "177 0x0013 069 069 0x05 955", false, 0 },
	};
	for (const auto &r : rows) {
		SCOPED_TRACE(r.name);
		parsed d(std::string("ata-model X\nata-smart-attributes\n  5 Reallocated_Sector_Ct "
				     "0x0033 100 100 010 Pre-fail Always - 0\n") +
		    r.row + "\n");
		// A bad row fails the whole description, leaving no drive to run commands on. Only the
		// file and line are compared here; the full message texts are pinned in
		// DescriptionErrorsNameTheLine.
		if (!r.ok) {
			EXPECT_EQ(d.rc, -1);
			EXPECT_EQ(std::string(d.err).substr(0, 8), "d.txt:4:") << d.err;
			continue;
		}
		ASSERT_EQ(d.rc, 0) << d.err;
		ASSERT_EQ(d.run(smart_cmd(0xD0), 512).status, 0);
		EXPECT_EQ(sector_sum(d.out), 0);
		EXPECT_EQ(raw_of(d.out, 1), r.raw);
	}
}

// FLAGS is hex with either case of prefix, as every number of a description
// (once "0X0013" was read as VALUE and refused), or -x's letters.
TEST(EmuAta, AttributeFlagsAreHexOrLetters)
{
	for (const char *flags : { "0x0013", "0X0013", "PO--C-" }) {
		SCOPED_TRACE(flags);
		parsed d(
		    std::string("ata-model X\nata-smart-attributes\n177 Wear_Leveling_Count ") +
		    flags + " 069 069 005 Pre-fail Always - 955\n");
		ASSERT_EQ(d.rc, 0) << d.err;
		ASSERT_EQ(d.run(smart_cmd(0xD0), 512).status, 0);
		// All three spellings mean 0013h: P (01h) + O (02h) + C (10h). The third byte is VALUE; 69
		// there shows that the flags were not mistaken for a number column.
		EXPECT_EQ(bytes(d.out.begin() + 3, d.out.begin() + 6), (bytes{ 0x13, 0x00, 69 }));
	}
}

// Real drives repeat IDs 1 and 246: the rows are returned in their order.
TEST(EmuAta, RepeatedAttributeIdsKeepTheirOrder)
{
	parsed d(R"(ata-model X
ata-smart-attributes
  1 Raw_Read_Error_Rate     0x000b   100   100   050    Pre-fail  Always       -       0
246 Total_LBAs_Written      0x0032   100   100   000    Old_age   Always       -       7
177 Wear_Leveling_Count     0x0013   069   069   005    Pre-fail  Always       -       955
  1 Raw_Read_Error_Rate     0x000b   099   099   050    Pre-fail  Always       -       3
246 Total_LBAs_Written      0x0032   100   100   000    Old_age   Always       -       9
)");
	ASSERT_EQ(d.rc, 0) << d.err;
	ASSERT_EQ(d.run(smart_cmd(0xD0), 512).status, 0);
	// Neither sorted nor unique: the entries must be neither reordered by ID nor merged, and each
	// repeated ID keeps its own raw value.
	const uint8_t ids[] = { 1, 246, 177, 1, 246 };
	const uint64_t raws[] = { 0, 7, 955, 3, 9 };
	for (size_t i = 0; i < 5; i++) {
		EXPECT_EQ(d.out[2 + 12 * i], ids[i]) << i;
		EXPECT_EQ(raw_of(d.out, i), raws[i]) << i;
	}
	// VALUE of the second row with ID 1, which is 99 where the first has 100, so the row did not
	// inherit the earlier one's numbers.
	EXPECT_EQ(d.out[2 + 12 * 3 + 3], 99);
	EXPECT_EQ(d.out[2 + 12 * 5], 0);
}

// "ata-firmware" fills the 8 characters IDENTIFY holds; INQUIRY's revision
// is their last four, or the first four when those are spaces.
TEST(EmuAta, FirmwareFillsIdentifyAndTheInquiryRevision)
{
	// "EXM02B6Q" gives INQUIRY its last four characters, "2B6Q". "0110" is padded to eight, so its
	// last four are spaces and the first four are used instead. "revision" alone still fills both
	// places.
	struct row {
		const char *name;
		const char *line;
		const char *identify; // words 23-26, two characters a word swapped
		const char *revision;
	} rows[] = {
		{ "EightCharacters", "ata-firmware EXM02B6Q\n", "XE0MB2Q6", "2B6Q" },
		{ "FourCharacters", "ata-firmware \"0110\"\n", "1001    ", "0110" },
		{ "RevisionAsBefore", "revision 300i\n", "03i0    ", "300i" },
	};
	for (const auto &r : rows) {
		SCOPED_TRACE(r.name);
		parsed d(std::string("ata-model \"Samsung SSD 850 PRO 256GB\"\n") + r.line);
		ASSERT_EQ(d.rc, 0) << d.err;
		ASSERT_EQ(d.run(identify).status, 0);
		EXPECT_EQ(std::string(d.out.begin() + 46, d.out.begin() + 54), r.identify);
		// This reply replaces the IDENTIFY data in d.out, so the firmware field has to be checked
		// before it.
		ASSERT_EQ(d.run({ 0x12, 0, 0, 0, 36, 0 }).status, 0);
		EXPECT_EQ(std::string(d.out.begin() + 32, d.out.begin() + 36), r.revision);
	}
}

TEST(EmuAta, SmartDataGivenRawOrDisabled)
{
	// 32 lines of 16 bytes fill exactly one sector, so every byte of the reply comes from the
	// description and none from padding.
	std::string raw = "ata-model X\nata-smart-data\n";
	for (int i = 0; i < 32; i++)
		raw += i == 0 ? "10 00 b1 13 00 45 45 bb 03 00 00 00 00 00 00 00\n"
			      : "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n";
	parsed given(raw);
	ASSERT_EQ(given.rc, 0) << given.err;
	scsi_reply r = given.run(smart_cmd(0xD0), 512);
	ASSERT_EQ(r.status, 0);
	EXPECT_EQ(bytes(given.out.begin(), given.out.begin() + 8),
	    (bytes{ 0x10, 0, 0xB1, 0x13, 0, 0x45, 0x45, 0xBB }));
	// The given bytes add up to 540, or 28 modulo 256, so a corrected sector would end in E4h
	// rather than 0.
	EXPECT_EQ(given.out[511], 0); // as given: the checksum is not made good

	// The attribute row gives READ DATA and READ THRESHOLDS something to return, so their aborts
	// below come from the disabled setting and not from missing data.
	parsed off("ata-model X\nata-smart disabled\nata-smart-attributes\n177 69 69 5 955\n"
		   "ata-log 4 0\n01\n");
	ASSERT_EQ(off.rc, 0) << off.err;
	r = off.run(identify, 512);
	ASSERT_EQ(r.status, 0);
	// Word n starts at byte 2 * n with its low byte. Disabling SMART clears the enabled bit but
	// leaves the supported bit in word 82, so the two must not be derived from one flag.
	EXPECT_EQ(off.out[2 * 85] & 0x01, 0); // word 85 bit 0: SMART not enabled
	EXPECT_EQ(off.out[2 * 82] & 0x01, 1); // word 82 bit 0: supported
	for (uint8_t feature : { 0xD0, 0xD1, 0xD5 }) {
		SCOPED_TRACE(feature);
		r = off.run(smart_cmd(feature), 512);
		EXPECT_EQ(r.status, 2);
		EXPECT_EQ(r.sense[2], 0x0B); // aborted
	}
}

TEST(EmuAta, DescriptionErrorsNameTheLine)
{
	// One byte more than a sector, all on a single line, so the length error names that line.
	std::string bytes_513;
	for (int i = 0; i < 513; i++)
		bytes_513 += "00 ";
	struct row {
		const char *name;
		std::string text;
		const char *err;
	} rows[] = {
		{ "NoModel", "ata-gpl no\n", "d.txt:1: an ATA drive needs \"ata-model\"" },
		{ "VendorGiven", "vendor ACME\nata-model X\n",
		    "d.txt:2: an ATA drive reports vendor \"ATA\" and the product from \"ata-model\"" },
		{ "ModelTooLong", "ata-model " + std::string(41, 'M') + "\n",
		    "d.txt:1: ata-model: longer than 40 characters" },
		{ "ModelEmpty", "ata-model \"\"\n", "d.txt:1: ata-model: 1 to 40 characters" },
		{ "GplWord", "ata-model X\nata-gpl maybe\n",
		    "d.txt:2: ata-gpl: \"yes\" or \"no\"" },
		{ "SenseWord", "ata-model X\nata-sense long\n",
		    "d.txt:2: ata-sense: \"fixed\", \"descriptor\" or \"legacy\"" },
		{ "LogWithoutPage", "ata-model X\nata-log 4\n",
		    "d.txt:2: ata-log: expected a log address (0x00 to 0xff) and a page number (0 to "
		    "0xffff)" },
		{ "LogTwice", "ata-model X\nata-log 4 0\n01\nata-log 0x04 0x00\n",
		    "d.txt:4: ata-log 0x04 page 0x00 is described twice" },
		{ "NotAHexByte", "ata-model X\nata-log 4 0\n01 0g\n",
		    "d.txt:3: not a hex byte: \"0g\"" },
		{ "PageTooLong", "ata-model X\nata-log 4 0\n" + bytes_513 + "\n",
		    "d.txt:3: ata-log 0x04 page 0x00: longer than 512 bytes" },
		{ "UnknownAtaKeyword", "ata-model X\nata-speed 6\n",
		    "d.txt:2: unknown keyword \"ata-speed\"" },
		// Offset lines are read whole or refused, never partly skipped.
		{ "CutXxdGroup", "ata-model X\nata-log 4 0\n0000: 0100 070\n",
		    "d.txt:3: not a group of hex bytes: \"070\"" },
		{ "RepeatMark", "ata-model X\nata-log 4 0\n00000000  01 00\n*\n",
		    "d.txt:4: \"*\" stands for repeated lines, which are not written out: dump with "
		    "\"hexdump -Cv\"" },
		{ "SmartWord", "ata-model X\nata-smart off\n",
		    "d.txt:2: ata-smart: \"enabled\" or \"disabled\"" },
		{ "AttributesWithAValue", "ata-model X\nata-smart-attributes 177\n",
		    "d.txt:2: ata-smart-attributes: takes no value; what it holds follows on the next "
		    "lines" },
		{ "RowWithoutRaw", "ata-model X\nata-smart-attributes\n177 069 069 005\n",
		    "d.txt:3: attribute 177: no raw value after THRESH" },
		{ "RowRawNotANumber", "ata-model X\nata-smart-attributes\n177 069 069 005 1,234\n",
		    "d.txt:3: attribute 177: raw value \"1,234\" is not exactly a number (decimal or 0x hex "
		    "of at most 56 bits, or -1 to -128, then at most a bracketed note)" },
		{ "RowValueTooBig", "ata-model X\nata-smart-attributes\n177 300 069 005 1\n",
		    "d.txt:3: attribute 177: expected ID [NAME] [FLAGS] VALUE WORST THRESH RAW, each of "
		    "VALUE, WORST, THRESH decimal 0 to 255" },
		{ "RowIdZero", "ata-model X\nata-smart-attributes\n0 1 1 1 1\n",
		    "d.txt:3: attribute row: an ID 1 to 255 first" },
		{ "FirmwareAndRevision", "ata-model X\nrevision 2B6Q\nata-firmware EXM02B6Q\n",
		    "d.txt:3: an ATA drive takes \"ata-firmware\" or \"revision\", not both" },
		{ "FirmwareEmpty", "ata-model X\nata-firmware \"\"\n",
		    "d.txt:2: ata-firmware: 1 to 8 characters" },
		{ "RawAndRows",
		    "ata-model X\nata-smart-attributes\n177 1 1 1 1\nata-smart-data\n00\n",
		    "d.txt:5: \"ata-smart-data\" and \"ata-smart-attributes\" exclude each other" },
		{ "SmartDataTooLong", "ata-model X\nata-smart-data\n" + bytes_513 + "\n",
		    "d.txt:3: ata-smart-data: longer than 512 bytes" },
	};
	for (const auto &r : rows) {
		SCOPED_TRACE(r.name);
		parsed d(r.text);
		EXPECT_EQ(d.rc, -1);
		EXPECT_STREQ(d.err, r.err);
	}
}

} // namespace
