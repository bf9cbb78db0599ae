// SPDX-License-Identifier: MIT
// libscsi: the NVMe translation of the commands the plug-ins send.
#include "bench.h"

#include "nvme_translate.h"

#include <cstring>

namespace ssd_bench {
namespace {

// ---- the NVMe translation ----

// What an NVMe controller's Identify Controller data and SMART log give the
// translation: a model, a firmware revision, 3 % used.
struct nvme_controller {
	libscsi::nvme_identity id{};
	uint8_t smart[libscsi::nvme_smart_log_len] = {};
	nvme_controller()
	{
		uint8_t raw[libscsi::nvme_id_ctrl_len] = {};
		std::memcpy(raw + 4, "BENCH0001           ", 20);
		std::memcpy(raw + 24, "NONAME NVMe 960G                        ", 40);
		std::memcpy(raw + 64, "1.0.0   ", 8);
		libscsi::nvme_identity_from(raw, sizeof raw, &id);
		smart[1] = 0x43; // 323 K
		smart[2] = 0x01;
		smart[5] = drive_percent;
	}
};

constexpr uint8_t nvme_inquiry_cdb[6] = { 0x12, 0, 0, 0, 0xFF, 0 };
constexpr uint8_t nvme_log_sense_cdb[10] = { log_sense, 0, 0x40 | 0x11, 0, 0, 0, 0, 0xFF, 0xFB, 0 };

// The engine's two steps for a command: whether it needs the SMART log,
// then the translation into the caller's buffer.
size_t nvme_answer(const nvme_controller &c, const uint8_t *cdb, size_t cdblen, uint8_t *buf,
    size_t buflen)
{
	libscsi::scsi_reply r;
	const uint8_t *smart = libscsi::nvme_needs_smart_log(cdb, cdblen) ? c.smart : nullptr;
	libscsi::nvme_translate(&c.id, smart, cdb, cdblen, buf, buflen, &r);
	return r.status == 0 ? r.transferred : 0;
}

// A standard INQUIRY and a LOG SENSE of page 0x11, translated.
void nvme_translate_library(benchmark::State &state)
{
	const nvme_controller c;
	uint8_t inq[255], page[255];
	for (auto _ : state) {
		size_t n = nvme_answer(c, nvme_inquiry_cdb, sizeof nvme_inquiry_cdb, inq,
		    sizeof inq);
		n += nvme_answer(c, nvme_log_sense_cdb, sizeof nvme_log_sense_cdb, page,
		    sizeof page);
		benchmark::DoNotOptimize(inq);
		benchmark::DoNotOptimize(page);
		benchmark::DoNotOptimize(n);
	}
	// The floor copies these bytes: they must be what the translation wrote.
	if (std::memcmp(page, ssd_media_page, sizeof ssd_media_page) != 0)
		state.SkipWithError("the translated page 0x11 is not the drive's");
}

// The same response bytes, copied into the same buffers.
void nvme_translate_floor(benchmark::State &state)
{
	const nvme_controller c;
	uint8_t inq_bytes[36];
	if (nvme_answer(c, nvme_inquiry_cdb, sizeof nvme_inquiry_cdb, inq_bytes,
		sizeof inq_bytes) != sizeof inq_bytes) {
		state.SkipWithError("no standard INQUIRY data");
		return;
	}
	uint8_t inq[255], page[255];
	for (auto _ : state) {
		benchmark::DoNotOptimize(inq_bytes);
		std::memcpy(inq, inq_bytes, sizeof inq_bytes);
		std::memcpy(page, ssd_media_page, sizeof ssd_media_page);
		size_t n = sizeof inq_bytes + sizeof ssd_media_page;
		benchmark::DoNotOptimize(inq);
		benchmark::DoNotOptimize(page);
		benchmark::DoNotOptimize(n);
	}
}

} // namespace

void register_scsi_pairs()
{
	add_pair("nvme_translate", nvme_translate_library, nvme_translate_floor);
}

} // namespace ssd_bench
