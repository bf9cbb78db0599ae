/* SPDX-License-Identifier: MIT */
/*
 * SCSI commands answered for an NVMe controller: a pure translation from
 * the controller's Identify Controller data and SMART / Health Information
 * log (log identifier 02h) to SCSI response bytes. Shared by the NVMe
 * engine (real controllers) and the emulated engine (described ones).
 */
#ifndef LIBSCSI_NVME_TRANSLATE_H
#define LIBSCSI_NVME_TRANSLATE_H

#include <cstddef>
#include <cstdint>

#include "scsi_reply.h"

namespace libscsi {

constexpr size_t nvme_id_ctrl_len = 4096;  /* Identify Controller data */
constexpr size_t nvme_smart_log_len = 512; /* SMART / Health Information log */

/* What the translation keeps of Identify Controller, as the controller reports it. */
struct nvme_identity {
	char serial[20];  /* SN, bytes 4-23, space padded */
	char model[40];	  /* MN, bytes 24-63 */
	char firmware[8]; /* FR, bytes 64-71 */
	uint16_t wctemp;  /* warning composite temperature threshold, kelvin; 0: none */
};

/* Takes the fields the translation uses out of @len bytes of Identify Controller data
 * (missing bytes count as spaces or zero). */
void nvme_identity_from(const uint8_t *id_ctrl, size_t len, nvme_identity *id);

/* Whether the command block @cdb (@cdblen bytes) is answered from the SMART log, which
 * the caller then reads afresh for it. */
bool nvme_needs_smart_log(const uint8_t *cdb, size_t cdblen);

/*
 * Answers the command block @cdb (@cdblen bytes) for the controller @id, writing at
 * most @buflen bytes into @buf. @smart is the SMART log (nvme_smart_log_len bytes)
 * when nvme_needs_smart_log() said so, else ignored and may be null: standard
 * INQUIRY, VPD pages 00h and 80h, LOG SENSE of pages 00h, 0Dh and 11h; CHECK
 * CONDITION with ILLEGAL REQUEST for anything else.
 */
void nvme_translate(const nvme_identity *id, const uint8_t *smart, const uint8_t *cdb,
    size_t cdblen, uint8_t *buf, size_t buflen, scsi_reply *r);

/*
 * Fills @r for a command that the controller ended with the NVMe status @status
 * (the completion's status field without the phase bit: bits 7-0 the status code,
 * 10-8 the status code type, higher bits retry and do-not-retry flags): CHECK
 * CONDITION with the sense key and additional sense that the status maps to, and the
 * status with its text in detail.
 */
void nvme_status_result(int status, scsi_reply *r);

/* The text of an NVMe status (see nvme_status_result()); never null. */
const char *nvme_status_text(int status);

/* A temperature in kelvin as a SCSI Temperature log parameter reports it, in degrees
 * Celsius: 0xFF for 0 (not reported), 0 below freezing, at most 0xFE. */
uint8_t nvme_celsius(unsigned kelvin);

} // namespace libscsi

#endif
