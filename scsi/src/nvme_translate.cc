// SPDX-License-Identifier: MIT
// SCSI responses made from an NVMe controller's Identify Controller data and
// SMART / Health Information log.
#include "nvme_translate.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace libscsi {
namespace {

// Builds SCSI replies without touching a device. A caller first reduces the raw Identify
// Controller bytes to an identity, asks whether a command block needs the health log, then passes
// both in for translation. The dispatcher clears the reply, checks the block's length and hands
// INQUIRY or LOG SENSE to a builder, which fills a small local array and copies it out cut to the
// caller's limits, or sets CHECK CONDITION. An NVMe status from the log read takes another path: a
// table lookup turns it into sense data and text. No state is kept between calls.
constexpr uint8_t page_supported = 0x00;
constexpr uint8_t page_temperature = 0x0D;
constexpr uint8_t page_solid_state_media = 0x11;

// SMART / Health Information log fields.
constexpr size_t smart_temperature = 1; // composite temperature, 2 bytes LE, kelvin
constexpr size_t smart_percentage_used = 5;

// Binary list parameters (format and linking 11b), as a drive reports them.
constexpr uint8_t param_control = 0x03;

// The pair sct and sc is the lookup key; key, asc and ascq go unchanged into check_condition().
struct status_entry {
	int sct, sc;
	const char *text;
	uint8_t key, asc, ascq;
};

// The statuses a Get Log Page or Identify may end with, and the sense data that
// says the same to a SCSI caller. Unlisted ones read as a device failure.
constexpr status_entry status_table[] = {
	{ 0, 0x00, "Successful Completion", key_hardware_error, asc_internal_target_failure, 0x00 },
	{ 0, 0x01, "Invalid Command Opcode", key_illegal_request, asc_invalid_opcode, 0x00 },
	{ 0, 0x02, "Invalid Field in Command", key_illegal_request, asc_invalid_field_in_cdb,
	    0x00 },
	{ 0, 0x03, "Command ID Conflict", key_aborted_command, 0x00, 0x00 },
	{ 0, 0x04, "Data Transfer Error", key_medium_error, 0x00, 0x00 },
	{ 0, 0x05, "Commands Aborted due to Power Loss Notification", key_aborted_command, 0x00,
	    0x00 },
	{ 0, 0x06, "Internal Error", key_hardware_error, asc_internal_target_failure, 0x00 },
	{ 0, 0x07, "Command Abort Requested", key_aborted_command, 0x00, 0x00 },
	{ 0, 0x08, "Command Aborted due to SQ Deletion", key_aborted_command, 0x00, 0x00 },
	{ 0, 0x0B, "Invalid Namespace or Format", key_illegal_request, asc_invalid_field_in_cdb,
	    0x00 },
	{ 0, 0x0C, "Command Sequence Error", key_illegal_request, 0x2C, 0x00 },
	{ 0, 0x82, "Namespace Not Ready", key_not_ready, 0x04, 0x00 },
	{ 1, 0x09, "Invalid Log Page", key_illegal_request, asc_invalid_field_in_cdb, 0x00 },
	{ 2, 0x81, "Unrecovered Read Error", key_medium_error, 0x11, 0x00 },
};

const status_entry *find_status(int status)
{
	// The masks drop the retry flags above bit 10, so 0x4002 gives type 0, code 0x02 and matches
	// "Invalid Field in Command", just as 0x0002 does.
	int sct = (status >> 8) & 0x7, sc = status & 0xFF;
	for (const auto &e : status_table)
		if (e.sct == sct && e.sc == sc)
			return &e;
	return nullptr;
}

void inquiry(const nvme_identity *id, const uint8_t *cdb, uint8_t *buf, size_t buflen,
    scsi_reply *r)
{
	size_t alloc = static_cast<size_t>(cdb[3]) << 8 | cdb[4];
	// Sized for the longest page, the identity page: 4 header bytes + 40 + 8 = 52. The serial
	// number page needs 24.
	uint8_t data[4 + sizeof id->model + sizeof id->firmware] = {};
	bool evpd = (cdb[1] & 0x01) != 0;
	if (!evpd) {
		// A page code means something only with the EVPD bit set, so without it a nonzero one is
		// refused.
		if (cdb[2] != 0)
			return illegal_request(r, asc_invalid_field_in_cdb);
		uint8_t std_data[36] = {};
		std_data[2] = 0x06;		   // SPC-4
		std_data[3] = 0x02;		   // response data format
		// Counts the bytes that follow byte 4 itself: 36 - 5 = 31.
		std_data[4] = sizeof std_data - 5; // additional length
		std_data[7] = 0x02;		   // CMDQUE: NVMe queues commands
		std::memcpy(std_data + 8, "NVMe    ", 8);
		// INQUIRY text fields are space padded and carry no terminator, so a plain cut of the
		// longer NVMe fields is enough.
		std::memcpy(std_data + 16, id->model, 16);
		std::memcpy(std_data + 32, id->firmware, 4);
		return transfer(r, std_data, sizeof std_data, alloc, buf, buflen);
	}
	size_t len;
	switch (cdb[2]) {
	case vpd_supported_pages:
		data[1] = vpd_supported_pages;
		data[3] = 3;
		// The page list is in ascending order; a page added to the switch also belongs here, with
		// the count in data[3] raised.
		data[4] = vpd_supported_pages;
		data[5] = vpd_unit_serial_number;
		data[6] = vpd_nvme_identity;
		len = 7;
		break;
	case vpd_nvme_identity:
		data[1] = vpd_nvme_identity;
		data[3] = sizeof id->model + sizeof id->firmware;
		std::memcpy(data + 4, id->model, sizeof id->model);
		std::memcpy(data + 4 + sizeof id->model, id->firmware, sizeof id->firmware);
		len = 4 + sizeof id->model + sizeof id->firmware;
		break;
	case vpd_unit_serial_number:
		data[1] = vpd_unit_serial_number;
		data[3] = sizeof id->serial;
		std::memcpy(data + 4, id->serial, sizeof id->serial);
		len = 4 + sizeof id->serial;
		break;
	default:
		return illegal_request(r, asc_invalid_field_in_cdb);
	}
	transfer(r, data, len, alloc, buf, buflen);
}

// The caller must pass a non-null smart for the temperature and solid state media pages; the
// supported pages list never reads it.
void log_sense(const nvme_identity *id, const uint8_t *smart, const uint8_t *cdb, uint8_t *buf,
    size_t buflen, scsi_reply *r)
{
	// A subpage, or a parameter pointer past the first parameter, asks for
	// what the translation does not list.
	uint8_t page = cdb[2] & 0x3F;
	unsigned pointer = static_cast<unsigned>(cdb[5]) << 8 | cdb[6];
	if (cdb[3] != 0 || pointer != 0)
		return illegal_request(r, asc_invalid_field_in_cdb);
	size_t alloc = static_cast<size_t>(cdb[7]) << 8 | cdb[8];
	// Holds the longest page, temperature: 4 header bytes and two 6-byte parameters.
	uint8_t data[16] = {};
	size_t len;
	switch (page) {
	case page_supported:
		data[3] = 3;
		data[4] = page_supported;
		data[5] = page_temperature;
		data[6] = page_solid_state_media;
		len = 7;
		break;
	case page_temperature: {
		unsigned kelvin = static_cast<unsigned>(smart[smart_temperature]) |
		    static_cast<unsigned>(smart[smart_temperature + 1]) << 8;
		// Parameter 0x0000 is the current temperature and 0x0001 the reference one, each with a
		// length of 2: a reserved byte, then the Celsius value. A log reading of 0x0136 is 310 K
		// and goes out as 37; a wctemp of 0 goes out as 0xFF.
		const uint8_t params[] = { 0x00, 0x00, param_control, 0x02, 0x00,
			nvme_celsius(kelvin), 0x00, 0x01, param_control, 0x02, 0x00,
			nvme_celsius(id->wctemp) };
		data[0] = page_temperature;
		data[3] = sizeof params;
		std::memcpy(data + 4, params, sizeof params);
		len = 4 + sizeof params;
		break;
	}
	case page_solid_state_media: {
		// Percentage Used goes on as the controller reports it, up to 255.
		const uint8_t params[] = { 0x00, 0x01, param_control, 0x04, 0x00, 0x00, 0x00,
			smart[smart_percentage_used] };
		data[0] = page_solid_state_media;
		data[3] = sizeof params;
		std::memcpy(data + 4, params, sizeof params);
		len = 4 + sizeof params;
		break;
	}
	default:
		return illegal_request(r, asc_invalid_field_in_cdb);
	}
	transfer(r, data, len, alloc, buf, buflen);
}

void copy_field(char *field, size_t size, const uint8_t *id_ctrl, size_t len, size_t at)
{
	// Padding comes first so that a field cut short by the data keeps spaces in its tail. The test
	// below also keeps len - at from wrapping around.
	std::memset(field, ' ', size);
	if (at < len)
		std::memcpy(field, id_ctrl + at, std::min(size, len - at));
}

} // namespace

void nvme_identity_from(const uint8_t *id_ctrl, size_t len, nvme_identity *id)
{
	copy_field(id->serial, sizeof id->serial, id_ctrl, len, 4);
	copy_field(id->model, sizeof id->model, id_ctrl, len, 24);
	copy_field(id->firmware, sizeof id->firmware, id_ctrl, len, 64);
	// Both bytes, 266 and 267, must be present; otherwise the threshold counts as not reported.
	id->wctemp = len >= 268 ? static_cast<uint16_t>(id_ctrl[266] | id_ctrl[267] << 8) : 0;
}

bool nvme_needs_smart_log(const uint8_t *cdb, size_t cdblen)
{
	// Mirrors the refusals in log_sense(), so no log is read for a command that will be rejected
	// anyway. The length test stands first because the others index the block.
	if (cdblen < 10 || cdb[0] != op_log_sense || cdb[3] != 0 || cdb[5] != 0 || cdb[6] != 0)
		return false;
	uint8_t page = cdb[2] & 0x3F;
	return page == page_temperature || page == page_solid_state_media;
}

void nvme_translate(const nvme_identity *id, const uint8_t *smart, const uint8_t *cdb,
    size_t cdblen, uint8_t *buf, size_t buflen, scsi_reply *r)
{
	*r = scsi_reply{};
	r->status = status_good;
	// The minimum lengths cover every byte the builders index. A shorter block falls through to
	// the invalid opcode answer, even when its opcode is known.
	if (cdblen >= 6 && cdb[0] == op_inquiry)
		return inquiry(id, cdb, buf, buflen, r);
	if (cdblen >= 10 && cdb[0] == op_log_sense) {
		// A health page without the log to answer from is a caller's
		// fault; the command fails rather than read through null.
		if (smart == nullptr && nvme_needs_smart_log(cdb, cdblen))
			return check_condition(r, key_hardware_error, asc_internal_target_failure,
			    0x00);
		return log_sense(id, smart, cdb, buf, buflen, r);
	}
	illegal_request(r, asc_invalid_opcode);
}

void nvme_status_result(int status, scsi_reply *r)
{
	*r = scsi_reply{};
	const status_entry *e = find_status(status);
	if (e != nullptr)
		check_condition(r, e->key, e->asc, e->ascq);
	else
		check_condition(r, key_hardware_error, asc_internal_target_failure, 0x00);
	// Written after the reply is cleared and the sense set, since check_condition() leaves detail
	// alone. The number keeps its flag bits, though the text lookup ignores them.
	std::snprintf(r->detail, sizeof r->detail, "NVMe status 0x%04x (%s)",
	    static_cast<unsigned>(status), nvme_status_text(status));
}

const char *nvme_status_text(int status)
{
	const status_entry *e = find_status(status);
	return e != nullptr ? e->text : "unknown status";
}

uint8_t nvme_celsius(unsigned kelvin)
{
	if (kelvin == 0)
		return 0xFF;
	if (kelvin < 273)
		return 0;
	// Capped at 0xFE because 0xFF means not reported: 527 K gives 254, and so does 600 K. The test
	// above keeps the unsigned subtraction from wrapping.
	return static_cast<uint8_t>(std::min(kelvin - 273, 0xFEu));
}

} // namespace libscsi
