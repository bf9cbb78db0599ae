// SPDX-License-Identifier: MIT
// The benchmark program: every component's pairs, run as Google Benchmark's
// command line asks.
#include "bench.h"

#include <algorithm>

namespace ssd_bench {

// The fastest repetition: on a shared machine other work only ever adds
// time, so the minimum is the steadiest figure of the work itself.
double fastest(const std::vector<double> &v)
{
	return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
}

} // namespace ssd_bench

int main(int argc, char **argv)
{
	ssd_bench::register_host_pairs();
	ssd_bench::register_lsi_pairs();
	ssd_bench::register_util_pairs();
	ssd_bench::register_scsi_pairs();
	ssd_bench::register_t10_pairs();
	benchmark::Initialize(&argc, argv);
	if (benchmark::ReportUnrecognizedArguments(argc, argv))
		return 1;
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	return 0;
}
