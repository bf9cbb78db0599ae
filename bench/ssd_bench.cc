// SPDX-License-Identifier: MIT
// Benchmarks of libssd's hot paths, through the public interface.

// libnvpair's include path replaces <assert.h> with libspl's, which declares
// its failure function without C linkage; declared first with C linkage, the
// assert()s in the benchmark library's headers link against libnvpair.
extern "C" void libspl_assertf(const char *file, const char *func, int line, const char *format,
    ...);

#include "libssd.h"
#include "libssd_lsi.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

int answer_nothing(void *, nvlist_t *, nvlist_t **outp)
{
	*outp = nullptr;
	return 0;
}

// Registers "method-0" .. "method-<n-1>" on @hdl; on failure releases them
// and marks the benchmark skipped.
bool register_methods(benchmark::State &state, ssd_t *hdl, int n)
{
	for (int i = 0; i < n; i++) {
		std::string name = "method-" + std::to_string(i);
		if (ssd_method_register(hdl, name.c_str(), nullptr, "answer", DATA_TYPE_INT32,
			answer_nothing) != 0) {
			state.SkipWithError("ssd_method_register failed");
			ssd_method_free_all(hdl);
			return false;
		}
	}
	return true;
}

// Dispatch on a handle holding N methods. The registry searches newest
// first, so asking for the oldest name walks the whole list.
void BM_MethodExecuteOldest(benchmark::State &state)
{
	ssd_t hdl{};
	const auto n = static_cast<int>(state.range(0));
	if (!register_methods(state, &hdl, n))
		return;
	nvlist_t *out = nullptr;
	for (auto _ : state) {
		int rc = ssd_method_execute(&hdl, "method-0", &out);
		benchmark::DoNotOptimize(rc);
	}
	ssd_method_free_all(&hdl);
}
BENCHMARK(BM_MethodExecuteOldest)->Arg(1)->Arg(8)->Arg(64);

// A miss: every record is compared before the registry gives up.
void BM_MethodExecuteMissing(benchmark::State &state)
{
	ssd_t hdl{};
	if (!register_methods(state, &hdl, 8))
		return;
	nvlist_t *out = nullptr;
	for (auto _ : state) {
		int rc = ssd_method_execute(&hdl, "endurance-func", &out);
		benchmark::DoNotOptimize(rc);
	}
	ssd_method_free_all(&hdl);
}
BENCHMARK(BM_MethodExecuteMissing);

// The dump of a 512-byte buffer with the switch on; standard output goes to
// /dev/null for the loop and is restored before the results are printed.
void BM_Dump512(benchmark::State &state)
{
	std::vector<unsigned char> buf(512);
	for (size_t i = 0; i < buf.size(); i++)
		buf[i] = static_cast<unsigned char>(i * 7);
	std::fflush(stdout);
	int saved = dup(STDOUT_FILENO);
	int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
	if (saved < 0 || null < 0 || dup2(null, STDOUT_FILENO) < 0) {
		state.SkipWithError("cannot redirect standard output");
		if (saved >= 0)
			close(saved);
		if (null >= 0)
			close(null);
		return;
	}
	ssd_set_debug(B_TRUE);
	for (auto _ : state)
		ssd_dump("data:", buf.data(), buf.size());
	ssd_set_debug(B_FALSE);
	std::fflush(stdout);
	dup2(saved, STDOUT_FILENO);
	close(saved);
	close(null);
	state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(buf.size()));
}
BENCHMARK(BM_Dump512);

// A whole fetch of the Solid State Media page: buffer, action, LOG SENSE on
// the emulated drive, validation and release, without hooks.
void BM_FetchLogpage(benchmark::State &state)
{
	lsi_data_t lsi{};
	if (lsi_scsi_init(&lsi, SSD_BENCH_DRIVE) != 0) {
		state.SkipWithError("cannot open " SSD_BENCH_DRIVE);
		return;
	}
	for (auto _ : state) {
		lsi_log_header_t *hdr = nullptr;
		struct lsi_log_parameter_header *params = nullptr;
		size_t len = 0;
		if (lsi_fetch_logpage(&lsi, 0x11, &hdr, &params, &len) != 0) {
			state.SkipWithError("lsi_fetch_logpage failed");
			break;
		}
		benchmark::DoNotOptimize(params);
		std::free(hdr);
	}
	lsi_scsi_fini(&lsi);
}
BENCHMARK(BM_FetchLogpage);

} // namespace

BENCHMARK_MAIN();
