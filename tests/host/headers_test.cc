// SPDX-License-Identifier: MIT
// The public headers from C++: result-code values (checked at compile
// time) and the log records' wire layouts, read by C and by C++ code from
// the same bytes.
#include "libssd.h"
#include "libssd_lsi.h"

#include <gtest/gtest.h>

#include "log_records_test.h"

namespace {

// The result codes, flags and record sizes are part of the ABI: a change
// fails the build.
static_assert(SSDRC_NO_MEMORY == 1000 && SSDRC_NOT_SUPPORTED == 1001);
static_assert(SSDRC_PLUGIN_OPEN == 1002 && SSDRC_PLUGIN_INIT == 1003);
static_assert(SSDRC_PLUGIN_FINI == 1004 && SSDRC_PLUGIN_METH_NOT_FOUND == 1005);
static_assert(SSDRC_PLUGIN_METH_UNEXPECTED == 1006 && SSDRC_DISK_OPEN == 1007);
static_assert(SSDRC_ENDURANCE_NOT_SUPPORTED == 1008 && SSDRC_INVALID_PATH == 1009);
static_assert(LSIRC_NO_MEMORY == 4000 && LSIRC_INIT_FAILED == 4001);
static_assert(LSIRC_TARGET_OPEN_FAILED == 4002 && LSIRC_COMMAND_FAILED == 4003);
static_assert(LSIRC_VALIDATION_FAILED == 4004);
static_assert(SAM4_STATUS_GOOD == 0 && SAM4_STATUS_CHECK_CONDITION == 2);
static_assert(SPC3_LOG_PC_CUR_THRESHOLD == 0 && SPC3_LOG_PC_CUR_CUMULATIVE == 1);
static_assert(SPC3_LOG_PC_DEF_THRESHOLD == 2 && SPC3_LOG_PC_DEF_CUMULATIVE == 3);
// Widening to long long exposes the sign: a flag held as a negative 32-bit int would become
// -2147483648 and fail here.
static_assert(static_cast<long long>(LIBSCSI_AF_READ) == 1LL << 31);
static_assert(static_cast<long long>(LIBSCSI_AF_SILENT) == 1LL << 29);
static_assert(static_cast<long long>(LIBSCSI_AF_RQSENSE) == 1LL << 26);
// The tests lay these structs directly over four wire bytes, so padding would put fields at the
// wrong offsets.
static_assert(sizeof(lsi_log_header_t) == 4 && sizeof(struct lsi_log_parameter_header) == 4);
static_assert(sizeof(lsi_log_header_t) == LSI_LOG_HEADER_LEN && LSI_LOG_HEADER_LEN == 4);
// This equals the 4-byte header plus the 65527 bytes of the longest page in the cases below.
static_assert(LSI_LOG_BUFFER_LEN == 65531);

// The wire bytes of a page header, and the page code and host-order length they must decode to.
struct header_case {
	const char *name;
	uint8_t wire[4];
	unsigned code, length;
};

// The code is the low six bits of byte 0, so 0xD1 gives 0x11, and byte 1 must not affect either
// result. The length is big-endian: 0x12 0x34 is 0x1234.
constexpr header_case header_cases[] = {
	{ "plain", { 0x2F, 0x00, 0x00, 0x08 }, 0x2F, 8 },
	{ "reserved bits set", { 0xD1, 0xFF, 0x12, 0x34 }, 0x11, 0x1234 },
	{ "longest page", { 0x3F, 0x00, 0xFF, 0xF7 }, 0x3F, 65527 },
};

TEST(LogRecords, HeaderFieldsFollowTheWireLayout)
{
	for (const auto &c : header_cases) {
		SCOPED_TRACE(c.name);
		const auto *h = reinterpret_cast<const lsi_log_header_t *>(c.wire);
		// The members are compared without a byte swap, so reading lh_length must itself give host
		// order on a little-endian machine.
		EXPECT_EQ(h->lh_code, c.code);
		EXPECT_EQ(static_cast<unsigned>(h->lh_length), c.length);
		EXPECT_EQ(lsi_log_page_code(h), c.code);
		EXPECT_EQ(lsi_log_page_length(h), c.length);
		// The C readers go through the same header compiled as C, where bit-field order or
		// byte-order handling could differ from the C++ view.
		log_header_fields from_c{}, accessors_c{};
		read_log_header_c(c.wire, &from_c);
		read_log_header_accessors_c(c.wire, &accessors_c);
		for (const auto &got : { from_c, accessors_c }) {
			EXPECT_EQ(got.code, c.code);
			EXPECT_EQ(got.length, c.length);
		}
	}
}

struct parameter_case {
	const char *name;
	uint8_t wire[4];
	log_parameter_fields want;
};

// Each row isolates part of the control byte. 0x81 is DU (bit 7) and LP (bit 0); 0x70 is DS, TSD
// and ETC (bits 6 to 4); 0x0E is TMC 3 (bits 3 and 2) with LBIN (bit 1). 0x04 must give TMC 1, not
// 2, which catches a reversed two-bit field.
constexpr parameter_case parameter_cases[] = {
	{ "no control bits", { 0x00, 0x01, 0x00, 0x04 }, { 1, 0, 0, 0, 0, 0, 0, 0, 4 } },
	{ "DU and LP", { 0x12, 0x34, 0x81, 0xFF }, { 0x1234, 1, 0, 0, 0, 0, 0, 1, 255 } },
	{ "DS TSD ETC", { 0x80, 0x00, 0x70, 0x02 }, { 0x8000, 0, 1, 1, 1, 0, 0, 0, 2 } },
	{ "TMC and LBIN", { 0x00, 0x00, 0x0E, 0x00 }, { 0, 0, 0, 0, 0, 3, 1, 0, 0 } },
	{ "TMC low bit", { 0x00, 0x00, 0x04, 0x00 }, { 0, 0, 0, 0, 0, 1, 0, 0, 0 } },
};

TEST(LogRecords, ParameterFieldsFollowTheWireLayout)
{
	for (const auto &c : parameter_cases) {
		SCOPED_TRACE(c.name);
		const auto *p = reinterpret_cast<const lsi_log_parameter_header *>(c.wire);
		// The initialisers are positional and follow the same field order as the rows above;
		// swapping two would compare the wrong flags.
		log_parameter_fields cxx{ static_cast<unsigned>(p->lph_param), p->lph_du, p->lph_ds,
			p->lph_tsd, p->lph_etc, p->lph_tmc, p->lph_lbin, p->lph_lp, p->lph_length };
		log_parameter_fields from_c{}, accessors_c{};
		read_log_parameter_c(c.wire, &from_c);
		read_log_parameter_accessors_c(c.wire, &accessors_c);
		EXPECT_EQ(lsi_log_param_code(p), c.want.param);
		// This accessor returns the control byte whole, so it is checked against the raw byte
		// rather than decoded flags.
		EXPECT_EQ(lsi_log_param_control(p), c.wire[2]);
		EXPECT_EQ(lsi_log_param_length(p), c.want.length);
		for (const auto &got : { cxx, from_c, accessors_c }) {
			EXPECT_EQ(got.param, c.want.param);
			EXPECT_EQ(got.du, c.want.du);
			EXPECT_EQ(got.ds, c.want.ds);
			EXPECT_EQ(got.tsd, c.want.tsd);
			EXPECT_EQ(got.etc, c.want.etc);
			EXPECT_EQ(got.tmc, c.want.tmc);
			EXPECT_EQ(got.lbin, c.want.lbin);
			EXPECT_EQ(got.lp, c.want.lp);
			EXPECT_EQ(got.length, c.want.length);
		}
	}
}

} // namespace
