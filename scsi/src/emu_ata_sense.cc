// SPDX-License-Identifier: MIT
// Emulated ATA drives: the sense data of an aborted ATA command.
#include "emu_ata.h"

#include <cstring>

#include "scsi_reply.h"

namespace libscsi {
namespace {

constexpr uint8_t ata_status_drdy_err = 0x41, ata_error_abrt = 0x04;

} // namespace

// The device aborted the command: ABORTED COMMAND with the ATA registers.
void emu_ata_aborted(const emu_ata *ata, const uint8_t *cdb, scsi_reply *r)
{
	bool extend = (cdb[1] & 0x01) != 0;
	uint8_t *s = r->sense;
	r->status = status_check_condition;
	std::memset(s, 0, sizeof r->sense);
	switch (ata->sense) {
	case emu_ata_sense::descriptor:
		s[0] = 0x72;
		s[1] = key_aborted_command;
		s[7] = 14;
		s[8] = 0x09; // ATA Status Return descriptor
		s[9] = 12;
		s[10] = extend ? 0x01 : 0x00;
		s[11] = ata_error_abrt;
		std::memcpy(s + 12, cdb + 5, 8); // COUNT and LBA, in the CDB's order
		s[20] = cdb[13];
		s[21] = ata_status_drdy_err;
		r->sense_len = 22;
		return;
	case emu_ata_sense::legacy:
		// Older Linux kernels: the four fields from byte 8, flags in byte 16.
		s[0] = 0x70;
		s[2] = key_aborted_command;
		s[7] = 10;
		s[8] = ata_error_abrt;
		s[9] = ata_status_drdy_err;
		s[10] = cdb[13];
		s[11] = cdb[6];
		s[16] = extend ? 0x80 : 0x00;
		s[17] = cdb[8];
		r->sense_len = 18;
		return;
	case emu_ata_sense::fixed:
		s[0] = 0xF0; // valid INFORMATION field: the ATA fields
		s[2] = key_aborted_command;
		s[3] = ata_error_abrt;
		s[4] = ata_status_drdy_err;
		s[5] = cdb[13];
		s[6] = cdb[6];
		s[7] = 10;
		s[8] = extend ? 0x80 : 0x00;
		s[9] = cdb[8];
		s[10] = cdb[10];
		s[11] = cdb[12];
		r->sense_len = 18;
		return;
	}
}

} // namespace libscsi
