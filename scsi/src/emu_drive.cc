// SPDX-License-Identifier: MIT
// Emulated drives: the answers of a parsed description (emu_parse.cc) to
// commands.
#include "emu_drive.h"
#include "emu_ata.h"
#include "emu_nvme.h"
#include "scsi_reply.h"

#include <cstring>

namespace libscsi {
namespace {

// 8 header bytes, then vendor (8), product (16) and revision (4).
constexpr size_t inquiry_len = 36;

// INQUIRY with EVPD: Supported VPD Pages, and Unit Serial Number when the
// description gives a serial number; any other page is refused.
void vital_product_data(const emu_drive *drive, uint8_t code, size_t alloc, uint8_t *buf,
    size_t buflen, scsi_reply *r)
{
	// A 4-byte page header and room for the longest serial number; @len counts only what follows
	// the header.
	uint8_t data[4 + emu_max_serial] = {};
	data[1] = code;
	size_t len = 0;
	if (code == vpd_supported_pages) {
		// Lists the page itself first, then 80h if there is a serial number, in ascending order:
		// @len ends as 1 or 2.
		data[4 + len++] = vpd_supported_pages;
		if (drive->serial_len > 0)
			data[4 + len++] = vpd_unit_serial_number;
	} else if (code == vpd_unit_serial_number && drive->serial_len > 0) {
		len = drive->serial_len;
		std::memcpy(data + 4, drive->serial, len);
	} else {
		return illegal_request(r, asc_invalid_field_in_cdb);
	}
	// One byte is enough, as a serial number has at most 64 bytes.
	data[3] = static_cast<uint8_t>(len);
	transfer(r, data, 4 + len, alloc, buf, buflen);
}

} // namespace

// An NVMe drive answers every command itself. An ATA drive comes next and returns false for
// commands it leaves to the common answers below, such as INQUIRY.
void emu_exec(const emu_drive *drive, const uint8_t *cdb, size_t cdblen, uint8_t *buf,
    size_t buflen, scsi_reply *r)
{
	*r = scsi_reply{};
	r->status = status_good;
	if (drive->nvme != nullptr)
		return emu_nvme_exec(drive->nvme, cdb, cdblen, buf, buflen, r);
	if (emu_ata_exec(drive, cdb, cdblen, buf, buflen, r))
		return;
	switch (cdb[0]) {
	case op_test_unit_ready:
		return;
	case op_inquiry: {
		if (cdblen < 6)
			return illegal_request(r, asc_invalid_field_in_cdb);
		// Big-endian: bytes 01h 00h allow 256 bytes.
		size_t alloc = static_cast<size_t>(cdb[3]) << 8 | cdb[4];
		if ((cdb[1] & 0x01) != 0)
			return vital_product_data(drive, cdb[2], alloc, buf, buflen, r);
		// A page code means something only with the EVPD bit, which was handled above.
		if (cdb[2] != 0)
			return illegal_request(r, asc_invalid_field_in_cdb);
		uint8_t data[inquiry_len] = {};
		data[2] = 0x06;		   // SPC-4
		data[3] = 0x02;		   // response data format
		// Counts the bytes after byte 4 itself: 36 - 5 = 31.
		data[4] = inquiry_len - 5; // additional length
		std::memcpy(data + 8, drive->vendor, sizeof drive->vendor);
		std::memcpy(data + 16, drive->product, sizeof drive->product);
		std::memcpy(data + 32, drive->revision, sizeof drive->revision);
		return transfer(r, data, sizeof data, alloc, buf, buflen);
	}
	case op_log_sense: {
		// The top two bits are the page control field. Masking them off keeps the code at 0 to 63,
		// within drive->pages.
		const uint8_t code = cdb[2] & 0x3F;
		const uint8_t *data = emu_page_data(drive, code);
		if (cdblen < 10 || data == nullptr)
			return illegal_request(r, asc_invalid_field_in_cdb);
		size_t alloc = static_cast<size_t>(cdb[7]) << 8 | cdb[8];
		return transfer(r, data, drive->pages[code].len, alloc, buf, buflen);
	}
	default:
		return illegal_request(r, asc_invalid_opcode);
	}
}

} // namespace libscsi
