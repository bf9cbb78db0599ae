/* SPDX-License-Identifier: MIT */
/*
 * The firmware pass-through of Linux's megaraid_sas driver, as far as the
 * megaraid engine and the emulated controllers use it. This is the driver's
 * ABI (drivers/scsi/megaraid/megaraid_sas.h: struct megasas_iocpacket, the
 * MFI frame header, pass-through and DCMD frames, MR_PD_LIST), written down
 * here so that building needs no kernel source. Frame fields marked __le in
 * the driver are little-endian and are read and written byte by byte; the
 * packet's own fields are in the host's order.
 */
#ifndef LIBSCSI_MEGARAID_ABI_H
#define LIBSCSI_MEGARAID_ABI_H

#include <cstddef>
#include <cstdint>
#include <sys/ioctl.h>
#include <sys/uio.h>

namespace libscsi::mfi {

/* struct megasas_iocpacket: what MEGASAS_IOC_FIRMWARE takes. */
struct ioc_packet {
	uint16_t host_no; /* the controller's SCSI host number */
	uint16_t pad1;
	uint32_t sgl_off;     /* offset of the frame's scatter-gather list */
	uint32_t sge_count;   /* entries of sgl used */
	uint32_t sense_off;   /* offset in the frame of the sense buffer's address */
	uint32_t sense_len;   /* the sense buffer's length */
	uint8_t frame[128];   /* up to two 64-byte MFI frames */
	struct iovec sgl[16]; /* the data buffers */
} __attribute__((packed));

static_assert(offsetof(ioc_packet, frame) == 20 && offsetof(ioc_packet, sgl) == 148);

constexpr unsigned long ioc_firmware = _IOWR('M', 1, ioc_packet);
constexpr size_t max_sge = 16;

/* The driver's character device: a major number in /proc/devices under this name. */
constexpr const char *chrdev_name = "megaraid_sas_ioctl";
constexpr const char *node_path = "/dev/megaraid_sas_ioctl_node";
/* proc_name of the driver's SCSI hosts. */
constexpr const char *proc_name = "megaraid_sas";

/* Frame header offsets, common to every frame. */
constexpr size_t hdr_cmd = 0x00;
constexpr size_t hdr_sense_len = 0x01; /* pass-through only */
constexpr size_t hdr_cmd_status = 0x02;
constexpr size_t hdr_scsi_status = 0x03; /* pass-through only */
constexpr size_t hdr_target_id = 0x04;
constexpr size_t hdr_lun = 0x05;
constexpr size_t hdr_cdb_len = 0x06;
constexpr size_t hdr_sge_count = 0x07;
constexpr size_t hdr_flags = 0x10;	   /* __le16 */
constexpr size_t hdr_timeout = 0x12;	   /* __le16, seconds */
constexpr size_t hdr_data_xfer_len = 0x14; /* __le32 */

/* struct megasas_pthru_frame */
constexpr size_t pthru_sense_addr = 0x18; /* 64 bits: the sense buffer's address */
constexpr size_t pthru_cdb = 0x20;	  /* 16 bytes */
constexpr size_t pthru_sgl = 0x30;

/* struct megasas_dcmd_frame */
constexpr size_t dcmd_opcode = 0x18; /* __le32 */
constexpr size_t dcmd_mbox = 0x1C;   /* 12 bytes */
constexpr size_t dcmd_sgl = 0x28;

/* Commands (enum MFI_CMD_OP). */
constexpr uint8_t cmd_pd_scsi_io = 0x04;
constexpr uint8_t cmd_dcmd = 0x05;

/* Frame flags. */
constexpr uint16_t flag_dir_none = 0x0000;
constexpr uint16_t flag_dir_write = 0x0008;
constexpr uint16_t flag_dir_read = 0x0010;

/* DCMD opcodes and the PD list query's type (mailbox byte 0). */
constexpr uint32_t dcmd_pd_list_query = 0x02010100;
constexpr uint8_t pd_query_type_all = 0;

/* struct MR_PD_LIST: two __le32 (size, count), then struct MR_PD_ADDRESS entries. */
constexpr size_t pd_list_header = 8;
constexpr size_t pd_address_len = 24;
constexpr size_t pd_address_device_id = 0; /* __le16 */
constexpr size_t pd_address_scsi_dev_type = 6;
constexpr size_t max_pd = 256; /* MEGASAS_MAX_PD */

/* Completion statuses (enum MFI_STAT), in the frame's cmd_status. */
constexpr uint8_t stat_ok = 0x00;
constexpr uint8_t stat_invalid_cmd = 0x01;
constexpr uint8_t stat_invalid_dcmd = 0x02;
constexpr uint8_t stat_invalid_parameter = 0x03;
constexpr uint8_t stat_device_not_found = 0x0c;
constexpr uint8_t stat_scsi_done_with_error = 0x2d;
constexpr uint8_t stat_scsi_io_failed = 0x2e;
constexpr uint8_t stat_scsi_reservation_conflict = 0x2f;
constexpr uint8_t stat_invalid_status = 0xFF; /* not written: the driver's "pending" */

inline void put_le16(uint8_t *p, uint16_t v)
{
	p[0] = static_cast<uint8_t>(v);
	p[1] = static_cast<uint8_t>(v >> 8);
}

inline void put_le32(uint8_t *p, uint32_t v)
{
	for (int i = 0; i < 4; i++)
		p[i] = static_cast<uint8_t>(v >> (8 * i));
}

inline uint16_t get_le16(const uint8_t *p)
{
	return static_cast<uint16_t>(p[0] | p[1] << 8);
}

inline uint32_t get_le32(const uint8_t *p)
{
	return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
	    static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

} // namespace libscsi::mfi

#endif
