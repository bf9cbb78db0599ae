// SPDX-License-Identifier: MIT
// Fuzzes the NVMe translation: a command block, a buffer length, then
// Identify Controller and SMART log bytes (zero where the input ends).
#include <cstdlib>
#include <cstring>

#include "nvme_translate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 18)
		return 0;
	size_t cdblen = 6 + data[0] % 11; // 6 to 16 bytes
	uint8_t cdb[16];
	std::memcpy(cdb, data + 1, 16);
	size_t buflen = data[17];
	data += 18;
	size -= 18;

	uint8_t smart[libscsi::nvme_smart_log_len] = {};
	size_t n = size < sizeof smart ? size : sizeof smart;
	std::memcpy(smart, data, n);
	// Identify data of any length, in an exact-size copy so that ASan sees an over-read.
	size_t idlen = size - n;
	auto *id_ctrl = static_cast<uint8_t *>(std::malloc(idlen ? idlen : 1));
	if (id_ctrl == nullptr)
		return 0;
	std::memcpy(id_ctrl, data + n, idlen);
	libscsi::nvme_identity id;
	libscsi::nvme_identity_from(id_ctrl, idlen, &id);
	std::free(id_ctrl);

	auto *buf = static_cast<uint8_t *>(std::malloc(buflen ? buflen : 1));
	if (buf == nullptr)
		return 0;
	libscsi::scsi_reply r;
	bool needs = libscsi::nvme_needs_smart_log(cdb, cdblen);
	libscsi::nvme_translate(&id, needs ? smart : nullptr, cdb, cdblen, buf, buflen, &r);
	if (r.transferred > buflen || r.sense_len > sizeof r.sense)
		std::abort();
	if (r.status != 0 &&
	    (r.status != 2 || r.sense_len != libscsi::fixed_sense_len || r.transferred != 0))
		std::abort();
	libscsi::nvme_status_result((cdb[0] << 8 | cdb[1]) & 0x7FFF, &r);
	if (r.status != 2 || std::strlen(r.detail) >= sizeof r.detail)
		std::abort();
	std::free(buf);
	return 0;
}
