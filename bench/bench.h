// SPDX-License-Identifier: MIT
// What the benchmarks of every component share: the drive they talk to and
// the one way a benchmark is registered beside its floor, the least work
// that does the same job, written bare. A pair is registered as
// "NAME/library" and "NAME/floor" (further floors "NAME/floor-WHAT");
// bench/run prints their ratios.
#ifndef SSD_BENCH_H
#define SSD_BENCH_H

// libnvpair's include path replaces <assert.h> with libspl's, which declares
// its failure function without C linkage; declared first with C linkage, the
// assert()s in the benchmark library's headers link against libnvpair.
extern "C" void libspl_assertf(const char *file, const char *func, int line, const char *format,
    ...);

#include "libssd_lsi.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

namespace ssd_bench {

// The drive every benchmark talks to, and what INQUIRY reports for it.
constexpr const char *drive = SSD_BENCH_DRIVE;
constexpr const char *drive_vendor = "NONAME  ";
constexpr const char *drive_product = "STD SSD 960G    ";
constexpr unsigned drive_percent = 3;
// Its page 0x11 as the drive returns it.
constexpr unsigned char ssd_media_page[] = { 0x11, 0x00, 0x00, 0x08, 0x00, 0x01, 0x03, 0x04, 0x00,
	0x00, 0x00, 0x03 };

constexpr uint8_t log_sense = 0x4D;
constexpr size_t log_buffer_len = LSI_LOG_BUFFER_LEN; // the layer's fetch buffer

// The fastest repetition: on a shared machine other work only ever adds
// time, so the minimum is the steadiest figure of the work itself.
double fastest(const std::vector<double> &v);

template <typename B>
void add(const std::string &name, B &&fn)
{
	benchmark::RegisterBenchmark(name.c_str(), std::forward<B>(fn))
	    ->ComputeStatistics("min", fastest);
}

// Registers the library's figure and its floor under one name.
template <typename L, typename F>
void add_pair(const std::string &name, L &&library, F &&floor)
{
	add(name + "/library", std::forward<L>(library));
	add(name + "/floor", std::forward<F>(floor));
}

// A further floor for a pair, the bare work plus @what the interface adds.
template <typename F>
void add_floor(const std::string &name, const char *what, F &&floor)
{
	add(name + "/floor-" + what, std::forward<F>(floor));
}

// Each component's pairs, one file each, all registered by main().
void register_host_pairs(); // host_bench.cc: libssd's plug-in host and registry
void register_util_pairs(); // util_bench.cc: the trace and the hex dump
void register_lsi_pairs();  // lsi_bench.cc: the SCSI interface layer
void register_scsi_pairs(); // scsi_bench.cc: libscsi
void register_t10_pairs();  // t10_bench.cc: the generic plug-in

} // namespace ssd_bench

#endif
