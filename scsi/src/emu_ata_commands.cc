// SPDX-License-Identifier: MIT
// Emulated ATA drives: their answers to ATA PASS-THROUGH (16), IDENTIFY
// DEVICE and the SMART sectors made from the description.
#include "emu_ata.h"

#include <algorithm>
#include <cstring>

#include "emu_drive.h"
#include "scsi_reply.h"

namespace libscsi {
namespace {

constexpr uint8_t proto_pio_in = 4, proto_dma = 6;
constexpr uint8_t ata_identify = 0xEC, ata_read_log_ext = 0x2F, ata_read_log_dma_ext = 0x47;
constexpr uint8_t ata_smart = 0xB0, smart_read_log = 0xD5;
constexpr uint8_t smart_read_data = 0xD0, smart_read_thresholds = 0xD1;

// ATA strings hold two characters a word, the first in the high byte.
void put_string(uint8_t *id, unsigned word, const char *text, size_t len)
{
	for (size_t i = 0; i + 1 < len; i += 2) {
		id[2 * word + i] = static_cast<uint8_t>(text[i + 1]);
		id[2 * word + i + 1] = static_cast<uint8_t>(text[i]);
	}
}

void put_word(uint8_t *id, unsigned word, unsigned value)
{
	id[2 * word] = static_cast<uint8_t>(value);
	id[2 * word + 1] = static_cast<uint8_t>(value >> 8);
}

void identify(const emu_drive *drive, uint8_t *id)
{
	const emu_ata *ata = drive->ata;
	char serial[20], firmware[8];
	std::memset(id, 0, emu_ata_page_len);
	std::memset(serial, ' ', sizeof serial);
	std::memcpy(serial, "EMULATED", 8);
	std::memset(firmware, ' ', sizeof firmware);
	if (ata->has_firmware)
		std::memcpy(firmware, ata->firmware, sizeof firmware);
	else
		std::memcpy(firmware, drive->revision, sizeof drive->revision);
	put_word(id, 0, 0x0040); // fixed ATA device
	put_string(id, 10, serial, sizeof serial);
	put_string(id, 23, firmware, sizeof firmware);
	put_string(id, 27, ata->model, sizeof ata->model);
	put_word(id, 49, 0x0300);				 // LBA and DMA
	put_word(id, 80, 0x07F0);				 // ATA/ATAPI-4 to ACS-3
	put_word(id, 82, 0x4001);				 // SMART feature set supported
	put_word(id, 83, 0x4400);				 // 48-bit addresses
	put_word(id, 84, ata->gpl ? 0x4020 : 0x4000);		 // General Purpose Logging
	put_word(id, 85, ata->smart_disabled ? 0x4000 : 0x4001); // SMART enabled
	put_word(id, 86, 0x0400);
	put_word(id, 87, ata->gpl ? 0x4020 : 0x4000);
	put_word(id, 217, 0x0001); // non-rotating medium
	id[510] = 0xA5;		   // checksum signature
	uint8_t sum = 0;
	for (size_t i = 0; i < 511; i++)
		sum = static_cast<uint8_t>(sum + id[i]);
	id[511] = static_cast<uint8_t>(-sum);
}

// Bytes 0-1 the revision, 30 entries of 12 bytes from byte 2, byte 511 the
// checksum: SMART READ DATA's attribute values, or SMART READ THRESHOLDS'
// thresholds.
void smart_sector(const emu_ata *ata, bool thresholds, uint8_t *out)
{
	std::memset(out, 0, emu_ata_page_len);
	if (!thresholds && ata->smart_raw) {
		std::memcpy(out, ata->smart_data.data, emu_ata_page_len);
		return;
	}
	out[0] = 0x10;
	for (size_t i = 0; i < ata->nattrs; i++) {
		const emu_ata_attr &a = ata->attrs[i];
		uint8_t *e = out + 2 + 12 * i;
		e[0] = a.id;
		if (thresholds) {
			e[1] = a.thresh;
			continue;
		}
		e[1] = static_cast<uint8_t>(a.flags);
		e[2] = static_cast<uint8_t>(a.flags >> 8);
		e[3] = a.value;
		e[4] = a.worst;
		for (int b = 0; b < 7; b++)
			e[5 + b] = static_cast<uint8_t>(a.raw >> (8 * b));
	}
	uint8_t sum = 0;
	for (size_t i = 0; i < emu_ata_page_len - 1; i++)
		sum = static_cast<uint8_t>(sum + out[i]);
	out[emu_ata_page_len - 1] = static_cast<uint8_t>(-sum);
}

// Copies pages @first.. of log @log into @buf, as far as @buflen goes;
// false when the drive lacks one. A log holds the pages up to its highest
// described one; the others in between read as zeros.
bool read_pages(const emu_ata *ata, uint8_t log, unsigned first, unsigned count, uint8_t *buf,
    size_t buflen, scsi_reply *r)
{
	unsigned size = 0;
	for (size_t i = 0; i < ata->npages; i++)
		if (ata->pages[i].log == log)
			size = std::max(size, ata->pages[i].page + 1u);
	if (count == 0 || first + count > size)
		return false;
	size_t at = 0;
	for (unsigned k = 0; k < count && at < buflen; k++) {
		const uint8_t *data = nullptr;
		for (size_t i = 0; i < ata->npages; i++)
			if (ata->pages[i].log == log && ata->pages[i].page == first + k)
				data = ata->pages[i].data;
		size_t n = std::min(emu_ata_page_len, buflen - at);
		if (data != nullptr)
			std::memcpy(buf + at, data, n);
		else
			std::memset(buf + at, 0, n);
		at += n;
	}
	r->transferred = at;
	return true;
}

void pass_through(const emu_drive *drive, const uint8_t *cdb, size_t cdblen, uint8_t *buf,
    size_t buflen, scsi_reply *r)
{
	const emu_ata *ata = drive->ata;
	if (cdblen != 16)
		return illegal_request(r, asc_invalid_field_in_cdb);
	unsigned protocol = (cdb[1] >> 1) & 0x0F;
	bool extend = (cdb[1] & 0x01) != 0;
	unsigned count = cdb[6] | (extend ? cdb[5] << 8 : 0);
	uint8_t command = cdb[14];
	// Data from the device, in 512-byte blocks counted by the COUNT field.
	if ((cdb[2] & 0x0F) != 0x0E || (protocol != proto_pio_in && protocol != proto_dma))
		return illegal_request(r, asc_invalid_field_in_cdb);
	if ((command == ata_read_log_dma_ext) != (protocol == proto_dma))
		return illegal_request(r, asc_invalid_field_in_cdb);

	bool ok = false;
	if (command == ata_identify && count == 1) {
		uint8_t id[emu_ata_page_len];
		identify(drive, id);
		transfer(r, id, sizeof id, sizeof id, buf, buflen);
		ok = true;
	} else if ((command == ata_read_log_ext || command == ata_read_log_dma_ext) && ata->gpl) {
		unsigned page = cdb[10] | (extend ? cdb[9] << 8 : 0);
		ok = read_pages(ata, cdb[8], page, count, buf, buflen, r);
	} else if (command == ata_smart && cdb[10] == 0x4F && cdb[12] == 0xC2 &&
	    !ata->smart_disabled) {
		if (cdb[4] == smart_read_log) {
			ok = read_pages(ata, cdb[8], 0, count, buf, buflen, r);
		} else if ((cdb[4] == smart_read_data || cdb[4] == smart_read_thresholds) &&
		    count == 1) {
			uint8_t sector[emu_ata_page_len];
			smart_sector(ata, cdb[4] == smart_read_thresholds, sector);
			transfer(r, sector, sizeof sector, sizeof sector, buf, buflen);
			ok = true;
		}
	}
	if (!ok)
		emu_ata_aborted(ata, cdb, r);
}

} // namespace

bool emu_ata_exec(const emu_drive *drive, const uint8_t *cdb, size_t cdblen, uint8_t *buf,
    size_t buflen, scsi_reply *r)
{
	if (drive->ata == nullptr)
		return false;
	if (cdb[0] == op_ata_pass_through_16) {
		pass_through(drive, cdb, cdblen, buf, buflen, r);
		return true;
	}
	// Without described SCSI log pages, LOG SENSE is refused as libata does.
	if (cdb[0] == op_log_sense && drive->pages[0].len == 0 && !drive->pages[0].refused) {
		illegal_request(r, asc_invalid_opcode);
		return true;
	}
	return false;
}

} // namespace libscsi
