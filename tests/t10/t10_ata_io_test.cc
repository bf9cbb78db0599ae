// SPDX-License-Identifier: MIT
// The generic plug-in's ATA commands against the scripted libscsi stand-in:
// the exact command blocks and actions sent, how each ending (data, an
// aborted command, a refused pass-through, a transport failure) becomes a
// result, and the trace that says which.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libssd.h"
#include "lsi_hooks.h"
#include "scsi_standin.h"
#include "t10_ata.h"
#include "t10_ata_io.h"

using scsi_standin::op;
using scsi_standin::step;

namespace {

using bytes = std::vector<uint8_t>;

// The expected command blocks are spelled out here instead of being built with the plug-in's own
// encoder, so a mistake in that encoder cannot hide by appearing on both sides of the comparison.
const bytes identify_cdb = { 0x85, 0x08, 0x0E, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xEC, 0 };
const bytes read_log_ext_list = { 0x85, 0x09, 0x0E, 0, 0, 0, 1, 0, 0x04, 0, 0x00, 0, 0, 0, 0x2F,
	0 };
// Differs from read_log_ext_list in byte 10 alone, which carries the page: 0x07 instead of 0x00.
const bytes read_log_ext_ssd = { 0x85, 0x09, 0x0E, 0, 0, 0, 1, 0, 0x04, 0, 0x07, 0, 0, 0, 0x2F, 0 };
const bytes smart_read_list = { 0x85, 0x08, 0x0E, 0, 0xD5, 0, 1, 0, 0x04, 0, 0x4F, 0, 0xC2, 0, 0xB0,
	0 };
// SMART READ LOG cannot name a page, so the count in byte 6 is 8: pages 00h to 07h arrive
// together, 8 * 512 = 4096 bytes, and the wanted one is the last.
const bytes smart_read_ssd = { 0x85, 0x08, 0x0E, 0, 0xD5, 0, 8, 0, 0x04, 0, 0x4F, 0, 0xC2, 0, 0xB0,
	0 };

// The captured sense of an aborted SMART READ LOG (older fixed layout).
const bytes captured_aborted = { 0x70, 0, 0x0B, 0, 0, 0, 0, 0x0A, 0x04, 0x41, 0, 0x01, 0, 0, 0, 0,
	0, 0x04 };
// The captured refusal of a command the translation layer does not know.
const bytes invalid_opcode = { 0x70, 0, 0x05, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x20, 0, 0, 0, 0, 0 };
// Descriptor format, ATA Status Return descriptor: ERR, ABRT.
const bytes descriptor_aborted = { 0x72, 0x0B, 0, 0, 0, 0, 0, 0x0E, 0x09, 0x0C, 0x01, 0x04, 0, 1, 0,
	0x04, 0, 0x07, 0, 0, 0x40, 0x51 };
// The same with DF in the ATA status: a device fault, not an abort.
const bytes descriptor_device_fault = { 0x72, 0x0B, 0, 0, 0, 0, 0, 0x0E, 0x09, 0x0C, 0x01, 0x04, 0,
	1, 0, 0x04, 0, 0x07, 0, 0, 0x40, 0x71 };
// MEDIUM ERROR, UNRECOVERED READ ERROR.
const bytes medium_error = { 0x70, 0, 0x03, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x11, 0x00, 0, 0, 0, 0 };
// ABORTED COMMAND for an interface CRC error, no ATA fields: a transport failure.
const bytes crc_error = { 0x70, 0, 0x0B, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x47, 0x03, 0, 0, 0, 0 };

// The smallest IDENTIFY sector the probe accepts. Byte 510 stays 0, so the data carries no
// signature and the zero in byte 511 is not taken for a wrong checksum.
bytes identify_data(bool gpl)
{
	bytes id(512, 0);
	id[0] = 0x40;
	// The high byte of word 84 (byte 169) holds 01b in bits 15-14, which marks the word as valid;
	// without it the logging bit below would mean nothing.
	id[2 * 84 + 1] = 0x40;
	// Bit 5 in the low byte (byte 168) reports General Purpose Logging and so decides between READ
	// LOG EXT and SMART READ LOG.
	id[2 * 84] = gpl ? 0x20 : 0x00;
	return id;
}

// Builds a page from its header and @body, which lands at offset 8: body[0] is page byte 8 and
// body[7] is page byte 15. The copy is unchecked, so @body must not exceed 504 bytes.
bytes stats_page(uint8_t number, const bytes &body)
{
	bytes page(512, 0);
	page[0] = 0x01;
	page[2] = number;
	std::copy(body.begin(), body.end(), page.begin() + 8);
	return page;
}

// The first body byte counts the page numbers after it: 3 entries, 00h, 01h and 07h. The list
// below has 2 and leaves out 07h.
const bytes list_with_ssd = stats_page(0x00, { 3, 0x00, 0x01, 0x07 });
const bytes list_without_ssd = stats_page(0x00, { 2, 0x00, 0x01 });

// The steps of one command that returns @data (@length bytes arrive).
std::vector<step> good(const bytes &data, size_t length)
{
	// The executed data and the length reported by get_buffer are separate, so a row can script a
	// short transfer without cutting the data: good(data, 511) ends in "511 of 512 bytes
	// returned".
	return { { .call = op::action_alloc }, { .call = op::get_cdb },
		{ .call = op::exec, .bytes = data }, { .call = op::get_status },
		{ .call = op::get_buffer, .length = length }, { .call = op::action_free } };
}

std::vector<step> good(const bytes &data)
{
	return good(data, data.size());
}

// The steps of one command ending in CHECK CONDITION with @sense.
std::vector<step> check(const bytes &sense)
{
	// The status is read twice, once before the error message is fetched and once before the
	// sense. Both steps must stay in the script, because it follows the plug-in's calls one by
	// one.
	return { { .call = op::action_alloc }, { .call = op::get_cdb }, { .call = op::exec },
		{ .call = op::get_status, .status = SAM4_STATUS_CHECK_CONDITION },
		{ .call = op::errmsg, .message = "command 0x85 ended with status 0x02" },
		{ .call = op::get_status, .status = SAM4_STATUS_CHECK_CONDITION },
		{ .call = op::get_sense, .length = sense.size(), .bytes = sense },
		{ .call = op::action_free } };
}

// The steps of one command whose execution fails in the transport.
std::vector<step> exec_fails()
{
	// The status here is not CHECK CONDITION, so no get_sense step follows. That is the path to
	// the "failed without usable sense data" trace and LSIRC_COMMAND_FAILED.
	return { { .call = op::action_alloc }, { .call = op::get_cdb },
		{ .call = op::exec, .fail = true }, { .call = op::errmsg, .message = "timed out" },
		{ .call = op::get_status, .status = SAM4_STATUS_TASK_ABORTED },
		{ .call = op::action_free } };
}

// Chains the scripts of several commands in the order they are sent; the probe rows use it for
// IDENTIFY DEVICE followed by the page list.
std::vector<step> join(std::vector<std::vector<step>> parts)
{
	std::vector<step> all;
	for (auto &p : parts)
		all.insert(all.end(), p.begin(), p.end());
	return all;
}

class AtaCommands : public ::testing::Test {
protected:
	lsi_data_t lsi{};

	void SetUp() override
	{
		lsi_hooks::clear();
		scsi_standin::reset();
		// The script must be in place before lsi_scsi_init runs, since that call already consumes
		// the init and open steps.
		scsi_standin::expect({ { .call = op::init }, { .call = op::open } });
		ASSERT_EQ(lsi_scsi_init(&lsi, "/dev/sg1"), 0);
		lsi_set_debug_funcs(&lsi, lsi_hooks::trace, lsi_hooks::dump);
	}

	void TearDown() override
	{
		scsi_standin::expect({ { .call = op::close }, { .call = op::fini } });
		lsi_scsi_fini(&lsi);
		EXPECT_EQ(scsi_standin::leftover(), "");
		scsi_standin::reset();
	}

	// Whether some trace event contains @text.
	bool traced(const std::string &text)
	{
		// rfind with position 0 matches just at the start of the event, so it is a prefix test:
		// text found in an event of another kind does not count.
		for (const auto &e : lsi_hooks::recorded().events)
			if (e.rfind("trace ", 0) == 0 && e.find(text) != std::string::npos)
				return true;
		return false;
	}

	std::string events()
	{
		// Used as the message of a failed trace check. Each event is cut to 200 characters to keep
		// that message short, whereas traced() searches the full text.
		std::string all;
		for (const auto &e : lsi_hooks::recorded().events)
			all += e.substr(0, 200) + "\n";
		return all;
	}
};

TEST_F(AtaCommands, ProbeSendsIdentifyThenThePageListAndDecides)
{
	// The bytes sum to 0x40 + 0x40 + 0x20 + 0xA5 = 0x145, which is 0x45 modulo 256. With the
	// signature present, that nonzero sum makes the probe reject the data.
	bytes signed_wrong = identify_data(true);
	signed_wrong[510] = 0xA5; // signature, but the bytes do not sum to zero
	bytes packet = identify_data(true);
	packet[1] = 0x85; // word 0 bit 15: a packet device
	bytes wrong_list = list_with_ssd;
	wrong_list[2] = 0x01; // the header of another page
	// The probe is IDENTIFY DEVICE; when it succeeds, the page list follows.
	struct row {
		const char *name;
		std::vector<step> script;
		// The result of the last call made: the probe's own if it fails, otherwise that of the
		// page list step.
		int rc;
		int gpl;      // -1: not set
		// Stays -1 while IDENTIFY DEVICE has not succeeded. After that it is 0 unless the list
		// names page 07h, also when reading the list fails.
		int devstats; // -1: not set
		// The command blocks in sending order. A row with a single block also proves that nothing
		// was sent after the failure.
		std::vector<bytes> cdbs;
		const char *trace;
	} rows[] = {
		{ "GplDriveServed", join({ good(identify_data(true)), good(list_with_ssd) }), 0, 1,
		    1, { identify_cdb, read_log_ext_list }, "General Purpose Logging supported" },
		{ "SmartOnlyDriveServed", join({ good(identify_data(false)), good(list_with_ssd) }),
		    0, 0, 1, { identify_cdb, smart_read_list }, "not supported: SMART READ LOG" },
		{ "HardDiskWithoutThePage",
		    join({ good(identify_data(true)), good(list_without_ssd) }), 0, 1, 0,
		    { identify_cdb, read_log_ext_list }, "do not list the Solid State page 0x07" },
		{ "LogReadAborted", join({ good(identify_data(false)), check(captured_aborted) }),
		    0, 0, 0, { identify_cdb, smart_read_list },
		    "SMART READ LOG: command aborted by the device: not supported (sense key 0xb, "
		    "additional sense 0x00/0x00, ATA status 0x41, error 0x04)" },
		{ "NoAtaDeviceBehind", check(invalid_opcode), SSDRC_NOT_SUPPORTED, -1, -1,
		    { identify_cdb }, "IDENTIFY DEVICE: ATA PASS-THROUGH refused" },
		{ "IdentifyTransportFailure", exec_fails(), LSIRC_COMMAND_FAILED, -1, -1,
		    { identify_cdb }, "IDENTIFY DEVICE: failed without usable sense data" },
		{ "IdentifyCrcError", check(crc_error), LSIRC_COMMAND_FAILED, -1, -1,
		    { identify_cdb },
		    "IDENTIFY DEVICE: command failed (sense key 0xb, additional sense 0x47/0x03" },
		{ "IdentifyAborted", check(descriptor_aborted), SSDRC_NOT_SUPPORTED, -1, -1,
		    { identify_cdb }, "IDENTIFY DEVICE: command aborted by the device" },
		{ "IdentifyDeviceFault", check(descriptor_device_fault), LSIRC_COMMAND_FAILED, -1,
		    -1, { identify_cdb },
		    "IDENTIFY DEVICE: command failed (sense key 0xb, additional sense "
		    "0x00/0x00, ATA status 0x71, error 0x04)" },
		{ "IdentifyMediumError", check(medium_error), LSIRC_COMMAND_FAILED, -1, -1,
		    { identify_cdb }, "IDENTIFY DEVICE: command failed (sense key 0x3" },
		{ "IdentifyShort", good(identify_data(true), 511), LSIRC_VALIDATION_FAILED, -1, -1,
		    { identify_cdb }, "511 of 512 bytes returned" },
		{ "IdentifyChecksumWrong", good(signed_wrong), LSIRC_VALIDATION_FAILED, -1, -1,
		    { identify_cdb }, "IDENTIFY DEVICE data fails its checksum" },
		{ "PacketDevice", good(packet), SSDRC_NOT_SUPPORTED, -1, -1, { identify_cdb },
		    "a packet device, not served" },
		// A popular client model returns page 00h all zeros: it keeps no statistics.
		{ "PageListAllZeros", join({ good(identify_data(true)), good(bytes(512, 0)) }), 0,
		    1, 0, { identify_cdb, read_log_ext_list },
		    "do not list the Solid State page 0x07" },
		{ "PageListMalformed", join({ good(identify_data(true)), good(wrong_list) }),
		    LSIRC_VALIDATION_FAILED, 1, 0, { identify_cdb, read_log_ext_list },
		    "Device Statistics page 0x00 is malformed" },
		{ "PageListTransportFailure", join({ good(identify_data(true)), exec_fails() }),
		    LSIRC_COMMAND_FAILED, 1, 0, { identify_cdb, read_log_ext_list },
		    "READ LOG EXT" },
		{ "NoMemoryForTheAction", { { .call = op::action_alloc, .fail = true } },
		    LSIRC_NO_MEMORY, -1, -1, {}, "cannot allocate the action" },
	};
	for (auto &r : rows) {
		SCOPED_TRACE(r.name);
		lsi_hooks::clear();
		scsi_standin::expect(r.script);
		// -1 in the number fields tells "never written" apart from a stored 0, which is a real
		// answer for gpl and devstats.
		t10_ata ata = { -1, -1, -1, "", "" };
		int rc = t10_ata_probe(&lsi, &ata);
		// The page list is requested after a successful probe alone, because the probe's gpl value
		// selects the command that reads it.
		if (rc == 0)
			rc = t10_ata_probe_stats(&lsi, &ata);
		EXPECT_EQ(rc, r.rc);
		EXPECT_EQ(ata.gpl, r.gpl);
		EXPECT_EQ(ata.devstats, r.devstats);
		EXPECT_EQ(scsi_standin::recorded().exec_cdbs, r.cdbs);
		// In the row where the allocation itself fails, no command is executed, so there are no
		// allocation details to compare.
		if (!r.cdbs.empty()) {
			EXPECT_EQ(scsi_standin::recorded().alloc_opcode, 0x85);
			// Compared as a whole, so an added flag fails too. RQSENSE matters most: without sense
			// data an aborted command could not be told from a transport failure.
			EXPECT_EQ(scsi_standin::recorded().alloc_flags,
			    LIBSCSI_AF_READ | LIBSCSI_AF_SILENT | LIBSCSI_AF_RQSENSE);
			EXPECT_EQ(scsi_standin::recorded().alloc_len, 512u);
		}
		EXPECT_TRUE(traced(r.trace)) << events();
		// Steps that remain mean the plug-in stopped early or skipped a call, such as freeing the
		// action.
		EXPECT_EQ(scsi_standin::leftover(), "");
	}
}

TEST_F(AtaCommands, FetchSendsOneCommandAndChecksThePage)
{
	// The last body byte holds the statistic's flags. 0xC0 sets both bits the decoder needs: the
	// rows below show 0x80 giving "not valid" and a zero byte giving "not supported".
	const bytes used7 = stats_page(0x07, { 7, 0, 0, 0, 0, 0, 0, 0xC0 });
	bytes smart_pages(8 * 512, 0); // pages 00h to 07h; only 07h is looked at
	// Page 07h starts at 7 * 512 = 3584, so the row that returns 3584 bytes is cut exactly where
	// the needed page begins.
	std::copy(used7.begin(), used7.end(), smart_pages.begin() + 7 * 512);

	struct row {
		const char *name;
		int gpl;
		std::vector<step> script;
		int rc;
		int percent; // -1: untouched
		bytes cdb;
		// One sector for READ LOG EXT, eight for SMART READ LOG, matching the count in the command
		// block.
		size_t alloc_len;
		const char *trace;
	} rows[] = {
		{ "ReadLogExt", 1, good(used7), 0, 7, read_log_ext_ssd, 512,
		    "Percentage Used Endurance Indicator 7" },
		{ "Reports255", 1, good(stats_page(0x07, { 255, 0, 0, 0, 0, 0, 0, 0xC0 })), 0, 255,
		    read_log_ext_ssd, 512, "Indicator 255" },
		{ "SmartReadLogUpToPage7", 0, good(smart_pages), 0, 7, smart_read_ssd, 4096,
		    "Indicator 7" },
		{ "SmartReadLogShort", 0, good(smart_pages, 7 * 512), LSIRC_VALIDATION_FAILED, -1,
		    smart_read_ssd, 4096, "3584 of 4096 bytes returned" },
		{ "NotValid", 1, good(stats_page(0x07, { 7, 0, 0, 0, 0, 0, 0, 0x80 })),
		    SSDRC_NOT_SUPPORTED, -1, read_log_ext_ssd, 512,
		    "the statistic's value is not valid" },
		{ "NotSupported", 1, good(stats_page(0x07, {})), SSDRC_NOT_SUPPORTED, -1,
		    read_log_ext_ssd, 512, "the statistic is not supported" },
		{ "WrongHeader", 1, good(stats_page(0x05, { 7, 0, 0, 0, 0, 0, 0, 0xC0 })),
		    LSIRC_VALIDATION_FAILED, -1, read_log_ext_ssd, 512,
		    "page 0x07 has a wrong header" },
		{ "AbortedDescriptorSense", 1, check(descriptor_aborted), SSDRC_NOT_SUPPORTED, -1,
		    read_log_ext_ssd, 512, "ATA status 0x51, error 0x04" },
		{ "TransportFailure", 1, exec_fails(), LSIRC_COMMAND_FAILED, -1, read_log_ext_ssd,
		    512, "failed without usable sense data" },
	};
	for (auto &r : rows) {
		SCOPED_TRACE(r.name);
		lsi_hooks::clear();
		scsi_standin::expect(r.script);
		// Filled in by hand as a finished probe would leave it, so fetching can be tested without
		// sending IDENTIFY DEVICE first; gpl picks the command.
		const t10_ata ata = { r.gpl, 1, 1, "", "" };
		// Must still be -1 after a failure: the fetch writes the percentage on success alone.
		int percent = -1;
		EXPECT_EQ(t10_ata_fetch_percent(&lsi, &ata, &percent), r.rc);
		EXPECT_EQ(percent, r.percent);
		EXPECT_EQ(scsi_standin::recorded().exec_cdbs, std::vector<bytes>{ r.cdb });
		EXPECT_EQ(scsi_standin::recorded().alloc_len, r.alloc_len);
		EXPECT_TRUE(traced(r.trace)) << events();
		EXPECT_EQ(scsi_standin::leftover(), "");
	}
}

// A signed SMART READ DATA sector: revision 0010h, then each entry as
// { ID, flags low, flags high, VALUE, WORST, raw bytes... } from byte 2.
bytes smart_sector(const std::vector<bytes> &entries)
{
	bytes s(512, 0);
	s[0] = 0x10;
	// Entries are 12 bytes apart: entry 0 starts at byte 2, entry 1 at byte 14. Bytes an entry
	// leaves out stay zero, so a short row means a small raw value.
	for (size_t i = 0; i < entries.size(); i++)
		std::copy(entries[i].begin(), entries[i].end(), s.begin() + 2 + 12 * i);
	uint8_t sum = 0;
	for (size_t i = 0; i < 511; i++)
		sum = static_cast<uint8_t>(sum + s[i]);
	// Makes the 512 bytes sum to zero modulo 256. For the two-entry sector used below, the first
	// 511 bytes add up to 912, or 0x90, so this byte becomes 0x70.
	s[511] = static_cast<uint8_t>(-sum);
	return s;
}

TEST_F(AtaCommands, SmartReadDataSendsOneCommandAndChecksTheSector)
{
	const bytes smart_read_data = { 0x85, 0x08, 0x0E, 0, 0xD0, 0, 1, 0, 0, 0, 0x4F, 0, 0xC2, 0,
		0xB0, 0 };
	// The raw value is stored low byte first: 0xBB, 0x03 is 3 * 256 + 187 = 955, the number the
	// trace must show.
	const bytes sector = smart_sector(
	    { { 9, 0x32, 0, 95, 95, 0x27, 0x54 }, { 177, 0x13, 0, 69, 69, 0xBB, 0x03 } });
	bytes bad_sum = sector;
	bad_sum[511] ^= 0x01;
	// A repeated ID: the drive's own repeats (1, 246) are no fault; the wear
	// attribute repeated with another value is.
	const bytes repeats = smart_sector(
	    { { 1, 0x0B, 0, 100, 100 }, { 177, 0x13, 0, 69, 69, 0xBB, 0x03 },
		{ 1, 0x0B, 0, 100, 100 }, { 177, 0x13, 0, 69, 69, 0xBB, 0x03 } });
	// The sector is signed correctly, so its rejection comes from the two values, 69 and 70, and
	// not from the checksum.
	const bytes disagree = smart_sector(
	    { { 177, 0x13, 0, 69, 69, 0xBB, 0x03 }, { 177, 0x13, 0, 70, 70, 0xBB, 0x03 } });
	struct row {
		const char *name;
		uint8_t id;
		std::vector<step> script;
		int rc;
		int value; // -1: untouched
		const char *trace;
	} rows[] = {
		{ "Found", 177, good(sector), 0, 69,
		    "attribute 177: flags 0x0013, value 69, worst 69, raw 955" },
		{ "NotInTheTable", 233, good(sector), SSDRC_NOT_SUPPORTED, -1,
		    "attribute 233 is not in the SMART data" },
		{ "ChecksumWrong", 177, good(bad_sum), LSIRC_VALIDATION_FAILED, -1,
		    "the SMART data fails its checksum" },
		{ "RepeatedIdsThatAgree", 177, good(repeats), 0, 69,
		    "attribute 177: flags 0x0013, value 69, worst 69, raw 955" },
		{ "WearIdRepeatedWithAnotherValue", 177, good(disagree), LSIRC_VALIDATION_FAILED,
		    -1, "attribute 177 is listed more than once, with different values" },
		{ "Short", 177, good(sector, 500), LSIRC_VALIDATION_FAILED, -1,
		    "500 of 512 bytes returned" },
		{ "Aborted", 177, check(captured_aborted), SSDRC_NOT_SUPPORTED, -1,
		    "SMART READ DATA: command aborted by the device: not supported" },
		{ "Refused", 177, check(invalid_opcode), SSDRC_NOT_SUPPORTED, -1,
		    "SMART READ DATA: ATA PASS-THROUGH refused" },
		{ "DeviceFault", 177, check(descriptor_device_fault), LSIRC_COMMAND_FAILED, -1,
		    "SMART READ DATA: command failed" },
		{ "TransportFailure", 177, exec_fails(), LSIRC_COMMAND_FAILED, -1,
		    "failed without usable sense data" },
	};
	for (auto &r : rows) {
		SCOPED_TRACE(r.name);
		lsi_hooks::clear();
		scsi_standin::expect(r.script);
		// 0xEE (238) is the value of no entry in these sectors, so finding it afterwards proves
		// that a failed fetch left the output alone.
		t10_ata_attr attr = { 0, 0, 0xEE, 0, 0 };
		EXPECT_EQ(t10_ata_fetch_attr(&lsi, r.id, &attr), r.rc);
		EXPECT_EQ(attr.value, r.value < 0 ? 0xEE : r.value);
		// The same block is expected whatever the ID: the drive returns the whole table and the
		// attribute is looked up in it afterwards.
		EXPECT_EQ(scsi_standin::recorded().exec_cdbs,
		    std::vector<bytes>{ smart_read_data });
		// The short row asks for a full sector as well; the shortfall shows in the returned
		// length.
		EXPECT_EQ(scsi_standin::recorded().alloc_len, 512u);
		EXPECT_TRUE(traced(r.trace)) << events();
		EXPECT_EQ(scsi_standin::leftover(), "");
	}
}

} // namespace
