// SPDX-License-Identifier: MIT
// The firmware ioctl stand-in: answers the engine's packets from a script.
#include "megaraid_standin.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

namespace megaraid_standin {
namespace {

namespace mfi = libscsi::mfi;

// Plays the driver's side of the firmware ioctl from a list of steps held in one process-wide
// state. A test calls script() first, runs the engine with ioctl() below, then checks recorded()
// and steps_left(). Each call is recorded before its step is looked up, so failed and unexpected
// calls show up too.
struct state {
	std::vector<step> steps;
	size_t next = 0;
	std::vector<record> records;
};

state &st()
{
	static state s;
	return s;
}

} // namespace

void script(std::vector<step> steps)
{
	st() = state{};
	st().steps = std::move(steps);
}

size_t steps_left()
{
	// Cannot wrap, since next only advances while it is below the number of steps.
	return st().steps.size() - st().next;
}

const std::vector<record> &recorded()
{
	return st().records;
}

int ioctl(int fd, unsigned long request, void *arg)
{
	auto &s = st();
	auto *ioc = static_cast<mfi::ioc_packet *>(arg);
	record rec{ fd, request, *ioc, {} };
	// Copied before the reply is written, because the reply goes into this same buffer.
	if (ioc->sge_count > 0 && ioc->sgl[0].iov_base != nullptr) {
		const auto *p = static_cast<const uint8_t *>(ioc->sgl[0].iov_base);
		rec.data.assign(p, p + ioc->sgl[0].iov_len);
	}
	s.records.push_back(std::move(rec));
	if (s.next >= s.steps.size()) {
		ADD_FAILURE() << "unexpected ioctl after the script's end";
		errno = EIO;
		return -1;
	}
	const step &p = s.steps[s.next++];
	if (p.errnum != 0) {
		errno = p.errnum;
		return -1;
	}
	if (!p.data.empty()) {
		EXPECT_GT(ioc->sge_count, 0u) << "data scripted for a packet without a buffer";
		// EXPECT_GT does not stop the call, so the condition is tested again. The copy is clipped
		// to the buffer: 96 scripted bytes for a 64-byte buffer write 64.
		if (ioc->sge_count > 0)
			std::memcpy(ioc->sgl[0].iov_base, p.data.data(),
			    std::min(p.data.size(), ioc->sgl[0].iov_len));
	}
	if (!p.sense.empty()) {
		uint8_t *sense = nullptr;
		// The frame is a byte array holding the sense buffer's address at sense_off; memcpy reads
		// it without assuming alignment.
		std::memcpy(&sense, ioc->frame + ioc->sense_off, sizeof sense);
		EXPECT_NE(sense, nullptr) << "sense scripted for a packet without a sense buffer";
		if (sense != nullptr)
			std::memcpy(sense, p.sense.data(),
			    std::min<size_t>(p.sense.size(), ioc->sense_len));
	}
	if (p.cmd_status >= 0)
		ioc->frame[mfi::hdr_cmd_status] = static_cast<uint8_t>(p.cmd_status);
	if (p.scsi_status >= 0)
		ioc->frame[mfi::hdr_scsi_status] = static_cast<uint8_t>(p.scsi_status);
	return 0;
}

} // namespace megaraid_standin
