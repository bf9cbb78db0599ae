// SPDX-License-Identifier: MIT
// The fixture of the SCSI interface layer's tests against the scripted
// libscsi stand-in: a context with the stand-in and the recording hooks
// reset around each test, the hooks' records under short names, the
// placeholders a test checks were not overwritten, and the libscsi calls
// of one LOG SENSE.
#ifndef SSD_TEST_LSI_FIXTURE_H
#define SSD_TEST_LSI_FIXTURE_H

#include "libssd.h"
#include "libssd_lsi.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lsi_hooks.h"
#include "scsi_standin.h"

using lsi_hooks::hex_of;
using scsi_standin::op;
using scsi_standin::step;

// The recording hooks' events, under short names.
inline std::vector<std::string> &events = lsi_hooks::recorded().events;
inline std::vector<const void *> &dumped = lsi_hooks::recorded().dumped;
inline std::vector<size_t> &dumped_len = lsi_hooks::recorded().dumped_len;
inline lsi_dprintf_f *const record_trace = lsi_hooks::trace;
inline lsi_ddump_f *const record_dump = lsi_hooks::dump;

// Placeholders that a test checks were not overwritten.
inline auto *const untouched_hdr = reinterpret_cast<lsi_log_header_t *>(0x1111);
inline auto *const untouched_params = reinterpret_cast<lsi_log_parameter_header *>(0x2222);
inline constexpr size_t untouched_len = 0x3333;
inline auto *const untouched_sense = reinterpret_cast<uint8_t *>(0x4444);

inline constexpr size_t log_buffer_len = LSI_LOG_BUFFER_LEN;

// The libscsi calls of one LOG SENSE whose device returns @bytes and whose
// transferred length is reported as @transferred.
std::vector<step> log_sense_steps(std::vector<uint8_t> bytes, size_t transferred);

std::vector<step> operator+(std::vector<step> a, const std::vector<step> &b);

inline const std::vector<uint8_t> page_2f = { 0x2F, 0x00, 0x00, 0x08, 0x00, 0x01, 0x03, 0x04, 0x41,
	0x42, 0x43, 0x44 };

inline const std::vector<uint8_t> sense_bytes = { 0x70, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x0A,
	0x00, 0x00, 0x00, 0x00, 0x24, 0x00, 0x00, 0x00, 0x00, 0x00 };

class Lsi : public ::testing::Test {
protected:
	lsi_data_t lsi{};

	void SetUp() override;
	void TearDown() override;

	void set_hooks() { lsi_set_debug_funcs(&lsi, record_trace, record_dump); }

	// A Ready context; the records start afresh afterwards.
	void open_context();

	const scsi_standin::record &rec() { return scsi_standin::recorded(); }
};

#endif
