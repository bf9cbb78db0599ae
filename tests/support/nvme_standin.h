// SPDX-License-Identifier: MIT
// A scripted stand-in for the libnvme calls the NVMe engine makes, linked
// into a test program in place of -lnvme together with the engine's source.
// A test hands it the steps it expects, in order, each with what to return;
// the stand-in records what the engine passed.
#ifndef SSD_TEST_NVME_STANDIN_H
#define SSD_TEST_NVME_STANDIN_H

#include <cstdint>
#include <string>
#include <vector>

namespace nvme_standin {

enum class call { identify_ctrl, get_log_smart };

struct step {
	call expected;
	int result = 0; // 0, an NVMe status, or -1 with errnum
	int errnum = 0;
	std::vector<uint8_t> data{}; // copied into the caller's buffer on 0
};

// What the engine passed in one call.
struct record {
	call made;
	int fd;
	unsigned cns_or_lid; // CNS of an Identify, log identifier of a Get Log Page
	uint32_t nsid;
	uint32_t len; // Get Log Page only
};

// Replaces the script and clears the records.
void script(std::vector<step> steps);

// The steps not yet taken; an unexpected call has already failed the test.
size_t steps_left();

const std::vector<record> &recorded();

} // namespace nvme_standin

#endif
