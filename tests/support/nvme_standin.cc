// SPDX-License-Identifier: MIT
// The libnvme stand-in: answers the engine's calls from a script.
#include "nvme_standin.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

extern "C" {
#include <nvme/ioctl.h>
}

namespace nvme_standin {
namespace {

// Replaces two libnvme functions with ones that answer from a script held in one process-wide
// state. Each entry point records its arguments, checks that the request is the kind it supports,
// then lets take() match it against the next step. A test calls script() before running the engine
// and reads recorded() and steps_left() afterwards.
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

const char *name(call c)
{
	return c == call::identify_ctrl ? "Identify Controller" : "Get Log Page (SMART)";
}

// Takes the next step, which must be @c; fills @buf of @len bytes from it.
int take(call c, void *buf, size_t len)
{
	auto &s = st();
	if (s.next >= s.steps.size()) {
		ADD_FAILURE() << "unexpected call: " << name(c) << " after the script's end";
		errno = EIO;
		return -1;
	}
	// The step is used up even when the call does not match it, so the following call is compared
	// with the step after.
	const step &p = s.steps[s.next++];
	if (p.expected != c) {
		ADD_FAILURE() << "call: expected " << name(p.expected) << ", the engine made "
			      << name(c);
		errno = EIO;
		return -1;
	}
	if (p.result < 0) {
		errno = p.errnum;
		return -1;
	}
	// A positive NVMe status is returned with the caller's buffer left untouched.
	if (p.result == 0) {
		// Zeroing first lets a script give only the leading bytes: 6 bytes for a 512-byte log
		// leave the other 506 zero.
		std::memset(buf, 0, len);
		std::memcpy(buf, p.data.data(), std::min(len, p.data.size()));
	}
	return p.result;
}

} // namespace

void script(std::vector<step> steps)
{
	st() = state{};
	st().steps = std::move(steps);
}

size_t steps_left()
{
	return st().steps.size() - st().next;
}

const std::vector<record> &recorded()
{
	return st().records;
}

} // namespace nvme_standin

using nvme_standin::call;

extern "C" int nvme_identify(struct nvme_identify_args *args)
{
	nvme_standin::st().records.push_back(
	    { call::identify_ctrl, args->fd, static_cast<unsigned>(args->cns), args->nsid, 0 });
	// A wrong CNS returns before take(), so it is recorded but uses up no step.
	if (args->cns != NVME_IDENTIFY_CNS_CTRL) {
		ADD_FAILURE() << "cns: expected " << NVME_IDENTIFY_CNS_CTRL << ", got "
			      << args->cns;
		errno = EINVAL;
		return -1;
	}
	// The size is fixed here rather than taken from the arguments, so args->data must have room
	// for NVME_IDENTIFY_DATA_SIZE bytes.
	return nvme_standin::take(call::identify_ctrl, args->data, NVME_IDENTIFY_DATA_SIZE);
}

extern "C" int nvme_get_log_page(int fd, __u32, struct nvme_get_log_args *args)
{
	nvme_standin::st().records.push_back(
	    { call::get_log_smart, fd, static_cast<unsigned>(args->lid), args->nsid, args->len });
	if (args->lid != NVME_LOG_LID_SMART) {
		ADD_FAILURE() << "lid: expected " << NVME_LOG_LID_SMART << ", got " << args->lid;
		errno = EINVAL;
		return -1;
	}
	return nvme_standin::take(call::get_log_smart, args->log, args->len);
}
