// SPDX-License-Identifier: MIT
// A stand-in for libsgutils2's sg_pt interface, linked into a test program
// in place of -lsgutils2 together with libscsi's objects. A test sets what
// the next calls report; the stand-in records what the engine passed.
#ifndef SSD_TEST_SG_PT_STANDIN_H
#define SSD_TEST_SG_PT_STANDIN_H

#include <cstdint>
#include <string>
#include <vector>

#include <scsi/sg_pt.h>

namespace sg_pt_standin {

// What the pass-through reports.
struct outcome {
	int open_result = 0; // scsi_pt_open_flags: 0 opens the path, or -errno
	int kind = 1;	     // check_pt_file_handle: 1 SCSI generic
	bool construct_fails = false;
	int construct_os_err = 0; // get_scsi_pt_os_err right after construction
	int do_result = 0;	  // do_scsi_pt
	int category = SCSI_PT_RESULT_GOOD;
	int os_err = 0; // get_scsi_pt_os_err after the command
	int transport_err = 0;
	std::string transport_text{};
	int status = 0;
	int resid = 0;
	std::vector<uint8_t> data_in{}; // written into the data-in buffer
	std::vector<uint8_t> sense{};	// written into the sense buffer
	int sense_len = -1;		// reported sense length; -1: sense.size()
};

// What the engine passed.
struct record {
	int opens = 0, closes = 0, constructs = 0, destructs = 0, commands = 0;
	std::string open_path;
	int open_flags = -1;
	int open_fd = -1; // what scsi_pt_open_flags returned
	int construct_fd = -1;
	int do_fd = -1;
	int timeout_s = 0;
	std::vector<uint8_t> cdb;
	uint8_t *din = nullptr;
	int din_len = -1;
	const uint8_t *dout = nullptr;
	int dout_len = -1;
	int sense_max = -1;
};

// Sets the outcome of the calls from now on and clears the records of the
// last command; the counts of opens, closes and objects, and the last
// descriptor opened, go on.
void set(outcome o);

// Back to the default outcome, with every record cleared.
void reset();

const record &recorded();

} // namespace sg_pt_standin

#endif
