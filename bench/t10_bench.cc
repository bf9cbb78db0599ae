// SPDX-License-Identifier: MIT
// The generic plug-in: its decoding of ATA data and sense.
#include "bench.h"

#include "t10_ata.h"

#include <cstring>

namespace ssd_bench {
namespace {

// ---- the ATA decoding ----

// Device Statistics page 07h of a drive 3 % used: header (revision 1, page
// 7), the Percentage Used statistic supported and valid.
struct ata_stats_page {
	uint8_t bytes[T10_ATA_SECTOR] = {};
	ata_stats_page()
	{
		bytes[0] = 0x01;
		bytes[2] = T10_ATA_STATS_SSD;
		bytes[8] = drive_percent;
		bytes[15] = 0xC0;
	}
};

// A captured READ LOG EXT aborted by the drive: fixed format, the ATA ERROR
// (ABRT) and STATUS (DRDY, ERR) from byte 8.
constexpr uint8_t ata_aborted_sense[] = { 0x70, 0x00, 0x0b, 0x00, 0x00, 0x00, 0x00, 0x0a, 0x04,
	0x41, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00 };

// The percentage read from page 07h, and a refused command's sense decoded
// and classified, as the plug-in does.
void ata_decode_library(benchmark::State &state)
{
	const ata_stats_page page;
	for (auto _ : state) {
		benchmark::DoNotOptimize(page.bytes);
		int percent = -1;
		int found = t10_ata_percent_used(page.bytes, sizeof page.bytes, &percent);
		t10_sense s;
		int rc = t10_sense_decode(ata_aborted_sense, sizeof ata_aborted_sense, &s);
		t10_ata_outcome o = t10_ata_classify(&s);
		if (found != T10_ATA_FOUND || percent != static_cast<int>(drive_percent) ||
		    rc != 0 || o != T10_ATA_ABORTED) {
			state.SkipWithError("the ATA bytes did not decode");
			break;
		}
	}
}

// The same bytes read bare from the offsets of these two layouts, with the
// page's header and flags and the sense format checked.
void ata_decode_floor(benchmark::State &state)
{
	const ata_stats_page page;
	uint8_t sense[sizeof ata_aborted_sense];
	std::memcpy(sense, ata_aborted_sense, sizeof sense);
	for (auto _ : state) {
		benchmark::DoNotOptimize(page.bytes);
		benchmark::DoNotOptimize(sense);
		const uint8_t *p = page.bytes;
		int percent = p[0] != 0 && p[2] == T10_ATA_STATS_SSD && (p[15] & 0xC0) == 0xC0
		    ? p[8]
		    : -1;
		t10_sense s{};
		if ((sense[0] & 0x7F) == 0x70) {
			s.key = sense[2] & 0x0F;
			s.asc = sense[12];
			s.ascq = sense[13];
			s.has_ata = 1;
			s.error = sense[8];
			s.status = sense[9];
		}
		bool aborted = (s.status & 0x01) != 0 && (s.error & 0x04) != 0;
		benchmark::DoNotOptimize(percent);
		benchmark::DoNotOptimize(s);
		benchmark::DoNotOptimize(aborted);
	}
}

} // namespace

void register_t10_pairs()
{
	add_pair("ata_decode", ata_decode_library, ata_decode_floor);
}

} // namespace ssd_bench
