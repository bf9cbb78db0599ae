// SPDX-License-Identifier: MIT
// SCSI responses made from an NVMe controller's Identify Controller data and
// SMART / Health Information log.
#include "nvme_translate.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace libscsi {
namespace {

constexpr uint8_t op_inquiry = 0x12;
constexpr uint8_t op_log_sense = 0x4D;

constexpr uint8_t status_good = 0x00;
constexpr uint8_t status_check_condition = 0x02;

constexpr uint8_t key_not_ready = 0x02;
constexpr uint8_t key_medium_error = 0x03;
constexpr uint8_t key_hardware_error = 0x04;
constexpr uint8_t key_illegal_request = 0x05;
constexpr uint8_t key_aborted_command = 0x0B;

constexpr uint8_t asc_invalid_opcode = 0x20;
constexpr uint8_t asc_invalid_field_in_cdb = 0x24;

constexpr uint8_t page_supported = 0x00;
constexpr uint8_t page_temperature = 0x0D;
constexpr uint8_t page_solid_state_media = 0x11;

constexpr uint8_t vpd_supported = 0x00;
constexpr uint8_t vpd_unit_serial = 0x80;

// SMART / Health Information log fields.
constexpr size_t smart_temperature = 1;		// composite temperature, 2 bytes LE, kelvin
constexpr size_t smart_percentage_used = 5;

// Binary list parameters (format and linking 11b), as a drive reports them.
constexpr uint8_t param_control = 0x03;

struct status_entry {
	int sct, sc;
	const char *text;
	uint8_t key, asc, ascq;
};

// The statuses a Get Log Page or Identify may end with, and the sense data that
// says the same to a SCSI caller. Unlisted ones read as a device failure.
constexpr status_entry status_table[] = {
	{ 0, 0x00, "Successful Completion", key_hardware_error, 0x44, 0x00 },
	{ 0, 0x01, "Invalid Command Opcode", key_illegal_request, asc_invalid_opcode, 0x00 },
	{ 0, 0x02, "Invalid Field in Command", key_illegal_request, asc_invalid_field_in_cdb, 0x00 },
	{ 0, 0x03, "Command ID Conflict", key_aborted_command, 0x00, 0x00 },
	{ 0, 0x04, "Data Transfer Error", key_medium_error, 0x00, 0x00 },
	{ 0, 0x05, "Commands Aborted due to Power Loss Notification", key_aborted_command, 0x00,
	    0x00 },
	{ 0, 0x06, "Internal Error", key_hardware_error, 0x44, 0x00 },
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
	int sct = (status >> 8) & 0x7, sc = status & 0xFF;
	for (const auto &e : status_table)
		if (e.sct == sct && e.sc == sc)
			return &e;
	return nullptr;
}

void check_condition(nvme_result *r, uint8_t key, uint8_t asc, uint8_t ascq)
{
	r->status = status_check_condition;
	std::memset(r->sense, 0, sizeof r->sense);
	r->sense[0] = 0x70;			// current error, fixed format
	r->sense[2] = key;
	r->sense[7] = nvme_sense_len - 8;	// additional sense length
	r->sense[12] = asc;
	r->sense[13] = ascq;
	r->sense_len = nvme_sense_len;
}

void illegal_request(nvme_result *r, uint8_t asc)
{
	check_condition(r, key_illegal_request, asc, 0x00);
}

void transfer(nvme_result *r, const uint8_t *data, size_t len, size_t alloc, uint8_t *buf,
    size_t buflen)
{
	size_t n = std::min({ len, alloc, buflen });
	if (n > 0)
		std::memcpy(buf, data, n);
	r->transferred = n;
}

void inquiry(const nvme_identity *id, const uint8_t *cdb, uint8_t *buf, size_t buflen,
    nvme_result *r)
{
	size_t alloc = static_cast<size_t>(cdb[3]) << 8 | cdb[4];
	uint8_t data[4 + sizeof id->serial] = {};
	bool evpd = (cdb[1] & 0x01) != 0;
	if (!evpd) {
		if (cdb[2] != 0)
			return illegal_request(r, asc_invalid_field_in_cdb);
		uint8_t std_data[36] = {};
		std_data[2] = 0x06;			// SPC-4
		std_data[3] = 0x02;			// response data format
		std_data[4] = sizeof std_data - 5;	// additional length
		std_data[7] = 0x02;			// CMDQUE: NVMe queues commands
		std::memcpy(std_data + 8, "NVMe    ", 8);
		std::memcpy(std_data + 16, id->model, 16);
		std::memcpy(std_data + 32, id->firmware, 4);
		return transfer(r, std_data, sizeof std_data, alloc, buf, buflen);
	}
	size_t len;
	switch (cdb[2]) {
	case vpd_supported:
		data[1] = vpd_supported;
		data[3] = 2;
		data[4] = vpd_supported;
		data[5] = vpd_unit_serial;
		len = 6;
		break;
	case vpd_unit_serial:
		data[1] = vpd_unit_serial;
		data[3] = sizeof id->serial;
		std::memcpy(data + 4, id->serial, sizeof id->serial);
		len = 4 + sizeof id->serial;
		break;
	default:
		return illegal_request(r, asc_invalid_field_in_cdb);
	}
	transfer(r, data, len, alloc, buf, buflen);
}

void log_sense(const nvme_identity *id, const uint8_t *smart, const uint8_t *cdb,
    uint8_t *buf, size_t buflen, nvme_result *r)
{
	// A subpage, or a parameter pointer past the first parameter, asks for
	// what the translation does not list.
	uint8_t page = cdb[2] & 0x3F;
	unsigned pointer = static_cast<unsigned>(cdb[5]) << 8 | cdb[6];
	if (cdb[3] != 0 || pointer != 0)
		return illegal_request(r, asc_invalid_field_in_cdb);
	size_t alloc = static_cast<size_t>(cdb[7]) << 8 | cdb[8];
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
		const uint8_t params[] = { 0x00, 0x00, param_control, 0x02, 0x00, nvme_celsius(kelvin),
			0x00, 0x01, param_control, 0x02, 0x00, nvme_celsius(id->wctemp) };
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
	id->wctemp = len >= 268 ? static_cast<uint16_t>(id_ctrl[266] | id_ctrl[267] << 8) : 0;
}

bool nvme_needs_smart_log(const uint8_t *cdb, size_t cdblen)
{
	if (cdblen < 10 || cdb[0] != op_log_sense || cdb[3] != 0 || cdb[5] != 0 || cdb[6] != 0)
		return false;
	uint8_t page = cdb[2] & 0x3F;
	return page == page_temperature || page == page_solid_state_media;
}

void nvme_translate(const nvme_identity *id, const uint8_t *smart, const uint8_t *cdb,
    size_t cdblen, uint8_t *buf, size_t buflen, nvme_result *r)
{
	*r = nvme_result{};
	r->status = status_good;
	if (cdblen >= 6 && cdb[0] == op_inquiry)
		return inquiry(id, cdb, buf, buflen, r);
	if (cdblen >= 10 && cdb[0] == op_log_sense) {
		// A health page without the log to answer from is a caller's
		// fault; the command fails rather than read through null.
		if (smart == nullptr && nvme_needs_smart_log(cdb, cdblen))
			return check_condition(r, key_hardware_error, 0x44, 0x00);
		return log_sense(id, smart, cdb, buf, buflen, r);
	}
	illegal_request(r, asc_invalid_opcode);
}

void nvme_status_result(int status, nvme_result *r)
{
	*r = nvme_result{};
	const status_entry *e = find_status(status);
	if (e != nullptr)
		check_condition(r, e->key, e->asc, e->ascq);
	else
		check_condition(r, key_hardware_error, 0x44, 0x00);	// internal target failure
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
	return static_cast<uint8_t>(std::min(kelvin - 273, 0xFEu));
}

} // namespace libscsi
