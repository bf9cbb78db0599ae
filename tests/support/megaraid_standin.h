// SPDX-License-Identifier: MIT
// A scripted stand-in for the megaraid_sas driver's firmware ioctl, handed
// to the megaraid engine in place of ioctl() together with made-up paths.
// A test gives it the packets it expects, in order, each with what the
// driver copies back; the stand-in records what the engine passed.
#ifndef SSD_TEST_MEGARAID_STANDIN_H
#define SSD_TEST_MEGARAID_STANDIN_H

#include <cstdint>
#include <vector>

#include "megaraid_abi.h"

namespace megaraid_standin {

struct step {
	int errnum = 0;		      // non-zero: the ioctl fails with it
	int cmd_status = 0;	      // written into the frame; -1: left alone
	int scsi_status = -1;	      // written when >= 0 (the driver never does)
	std::vector<uint8_t> data{};  // written at the start of the first data buffer
	std::vector<uint8_t> sense{}; // written into the sense buffer
};

// What the engine passed in one call.
struct record {
	int fd;
	unsigned long request;
	libscsi::mfi::ioc_packet packet; // as it was at the call
	std::vector<uint8_t> data;	 // the first data buffer's bytes at the call
};

// Replaces the script and clears the records.
void script(std::vector<step> steps);

// The steps not yet taken; an unexpected call has already failed the test.
size_t steps_left();

const std::vector<record> &recorded();

// The stand-in's ioctl(), for a megaraid_system table.
int ioctl(int fd, unsigned long request, void *arg);

} // namespace megaraid_standin

#endif
