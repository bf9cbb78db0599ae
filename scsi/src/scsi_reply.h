/* SPDX-License-Identifier: MIT */
/*
 * How an answered command ended: the reply record that the emulated drives
 * (SCSI, ATA and NVMe) and the NVMe translation fill, the two helpers that
 * fill it, the SCSI numbers they answer with, and how long sense data is by
 * its own count. Engines copy a reply into the action with take_reply()
 * (libscsi_impl.h).
 */
#ifndef LIBSCSI_SCSI_REPLY_H
#define LIBSCSI_SCSI_REPLY_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace libscsi {

/* Operation codes. */
constexpr uint8_t op_test_unit_ready = 0x00;
constexpr uint8_t op_inquiry = 0x12;
constexpr uint8_t op_log_sense = 0x4D;
constexpr uint8_t op_ata_pass_through_16 = 0x85;

/* SAM-4 statuses. */
constexpr uint8_t status_good = 0x00;
constexpr uint8_t status_check_condition = 0x02;

/* Sense keys. */
constexpr uint8_t key_not_ready = 0x02;
constexpr uint8_t key_medium_error = 0x03;
constexpr uint8_t key_hardware_error = 0x04;
constexpr uint8_t key_illegal_request = 0x05;
constexpr uint8_t key_aborted_command = 0x0B;

/* Additional sense codes. */
constexpr uint8_t asc_invalid_opcode = 0x20;
constexpr uint8_t asc_invalid_field_in_cdb = 0x24;
constexpr uint8_t asc_internal_target_failure = 0x44;

/* Vital product data pages. */
constexpr uint8_t vpd_supported_pages = 0x00;
constexpr uint8_t vpd_unit_serial_number = 0x80;
/* Vendor specific, of the NVMe translation (vendor "NVMe"): the controller's
 * model number (40 bytes) and firmware revision (8 bytes) whole, which the
 * standard INQUIRY data cut to 16 and 4. */
constexpr uint8_t vpd_nvme_identity = 0xC0;

constexpr size_t fixed_sense_len = 18;	/* fixed-format sense data */
constexpr size_t reply_sense_room = 32; /* the longest answered (ATA descriptor: 22) */

/* The bytes of the @len at @sense that sense data counts as its own: fixed
 * and descriptor formats (response codes 70h-73h) count their bytes after
 * byte 7 in byte 7, and fewer than 8 bytes are all there is. 0 for data of
 * another response code, or none: a buffer that still holds the zeros it
 * was cleared with holds no sense data. */
constexpr size_t sense_length(const uint8_t *sense, size_t len)
{
	if (len == 0)
		return 0;
	const unsigned code = sense[0] & 0x7Fu;
	if (code < 0x70 || code > 0x73)
		return 0;
	return len > 7 ? std::min<size_t>(len, 8u + sense[7]) : len;
}

/* The outcome of one answered command. */
struct scsi_reply {
	uint8_t status;			 /* SAM-4 status */
	size_t transferred;		 /* data bytes written to the buffer */
	uint8_t sense[reply_sense_room]; /* valid when status is CHECK CONDITION */
	size_t sense_len;
	char detail[80]; /* what else the device said, e.g.
			    "NVMe status 0x0006 (Internal Error)";
			    or empty */
};

/* Sets CHECK CONDITION with fixed-format sense data: current error, sense key
 * @key, additional sense @asc/@ascq. */
inline void check_condition(scsi_reply *r, uint8_t key, uint8_t asc, uint8_t ascq = 0x00)
{
	r->status = status_check_condition;
	std::memset(r->sense, 0, sizeof r->sense);
	r->sense[0] = 0x70; /* current error, fixed format */
	r->sense[2] = key;
	r->sense[7] = fixed_sense_len - 8; /* additional sense length */
	r->sense[12] = asc;
	r->sense[13] = ascq;
	r->sense_len = fixed_sense_len;
}

/* CHECK CONDITION with ILLEGAL REQUEST and additional sense @asc/0x00. */
inline void illegal_request(scsi_reply *r, uint8_t asc)
{
	check_condition(r, key_illegal_request, asc);
}

/* Copies @len bytes of @data into @buf, as far as the allocation length @alloc and
 * the buffer's @buflen bytes go, and counts them. */
inline void transfer(scsi_reply *r, const uint8_t *data, size_t len, size_t alloc, uint8_t *buf,
    size_t buflen)
{
	size_t n = std::min({ len, alloc, buflen });
	if (n > 0)
		std::memcpy(buf, data, n);
	r->transferred = n;
}

} // namespace libscsi

#endif
