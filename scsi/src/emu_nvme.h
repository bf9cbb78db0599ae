/* SPDX-License-Identifier: MIT */
/*
 * Emulated NVMe drives: the nvme- keywords of a drive description and the
 * answers such a drive gives, through the same translation as the NVMe engine.
 */
#ifndef LIBSCSI_EMU_NVME_H
#define LIBSCSI_EMU_NVME_H

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "emu_keywords.h"
#include "nvme_translate.h"

namespace libscsi {

struct emu_nvme {
	nvme_identity id;
	uint8_t smart[nvme_smart_log_len]; /* the SMART / Health log; unset bytes zero */
	int smart_status; /* non-zero: reading the log ends with this NVMe status */
	bool smart_given; /* nvme-smart-log was seen */
	bool in_log;	  /* hex lines belong to the log */
	size_t fill;	  /* where the next bytes go */
	uint8_t last[16]; /* the last offset line's bytes, for "*" */
	size_t last_len;
	bool repeat;	      /* a "*" line waits for the next offset */
	keywords_given given; /* of the NVMe keywords */
};

/* Row @i of the NVMe drive keyword table; its word is empty past the last row. */
keyword_info emu_nvme_keyword(size_t i);

/*
 * Reads one non-empty line of a description, split into its first @word, the
 * trimmed @rest and the whole trimmed @body, for the NVMe drive *@nvme (null
 * until its first nvme- keyword, then allocated here). @scsi_seen says that
 * an earlier line described a SCSI drive. Returns 1 when the line was the
 * NVMe drive's, 0 when it is not (*@nvme stays null), -1 with a message in
 * @why, -2 when memory runs out.
 */
int emu_nvme_line(emu_nvme **nvme, std::string_view word, std::string_view rest,
    std::string_view body, bool scsi_seen, char *why, size_t whylen);

/* Checks the drive at the end of its description: 0, or -1 with a message in @why. */
int emu_nvme_finish(emu_nvme *nvme, char *why, size_t whylen);

/* Answers a command as the NVMe drive would (see nvme_translate()). */
void emu_nvme_exec(const emu_nvme *nvme, const uint8_t *cdb, size_t cdblen, uint8_t *buf,
    size_t buflen, scsi_reply *r);

} // namespace libscsi

#endif
