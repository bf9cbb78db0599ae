// SPDX-License-Identifier: MIT
// A scripted stand-in for libscsi. Linked into a test program (which must
// export its symbols), its libscsi_* definitions preempt the real library's
// for libssd.so.1. A test hands it the ordered calls it expects and what each
// returns; the stand-in records what the layer passed and fails the test on
// any call out of order or with an argument that does not fit the script.
#ifndef SSD_TEST_SCSI_STANDIN_H
#define SSD_TEST_SCSI_STANDIN_H

#include <cstdint>
#include <string>
#include <vector>

#include "libscsi.h"

namespace scsi_standin {

enum class op {
	init,
	fini,
	open,
	close,
	errmsg,
	exec,
	action_alloc,
	action_free,
	get_cdb,
	get_status,
	get_buffer,
	get_sense,
};

const char *name(op call);

// One expected call and its outcome.
struct step {
	op call;
	// init, open, action_alloc return null; exec, get_buffer, get_sense -1.
	bool fail = false;
	libscsi_errno_t err = LIBSCSI_ENONE;	 // init failure: stored through errp
	sam4_status_t status = SAM4_STATUS_GOOD; // get_status: returned
	size_t length = 0;			 // get_buffer, get_sense: stored through lenp
	std::vector<uint8_t> bytes{};	  // exec: written into the buffer; get_sense: the sense
	const char *message = "no error"; // errmsg: returned
};

// What the layer passed, for the test to assert.
struct record {
	std::vector<op> calls;
	unsigned init_version = 0;
	bool init_errp_null = false;
	bool open_engine_null = false;
	std::string open_target;
	bool open_target_null = false;
	uint8_t alloc_opcode = 0;
	uint32_t alloc_flags = 0;
	void *alloc_buf = nullptr;
	size_t alloc_len = 0;
	std::vector<uint8_t> exec_cdb;		     // the command block as executed
	std::vector<std::vector<uint8_t>> exec_cdbs; // every command block executed, in order
	size_t *buffer_lenp = nullptr;		     // get_buffer's length out-parameter
	uint8_t **sense_bufp = nullptr;		     // get_sense's arguments
	bool sense_sizep_null = false;
	size_t *sense_lenp = nullptr;
};

// Starts a new script, forgetting the previous one and its records; an
// open handle, target or action stays open.
void expect(std::vector<step> script);

// The records of the current script.
const record &recorded();

// Empty when every step was used and every action freed; otherwise what is
// left, for the failure message.
std::string leftover();

// Forgets the script and releases the stand-in's actions without a check.
void reset();

} // namespace scsi_standin

#endif
