// SPDX-License-Identifier: MIT
// The SCSI interface layer against the scripted libscsi stand-in: context
// lifecycle, command execution, LOG SENSE and page validation, traces and
// dumps through the hooks, out-parameters, and allocation failures.
#include "libssd.h"
#include "libssd_lsi.h"

#include <cstdarg>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture.h"
#include "failalloc.h"
#include "failalloc_active.h"
#include "lsi_hooks.h"
#include "scsi_standin.h"

using scsi_standin::op;
using scsi_standin::step;
using ssd_test::capture_stdout;

namespace {

using lsi_hooks::hex_of;

// The recording hooks' events, under short names.
std::vector<std::string> &events = lsi_hooks::recorded().events;
// A reference to the recorder's own vector, so clearing it empties what the hooks append to. The
// addresses let a test tell a buffer used in place from a copy.
std::vector<const void *> &dumped = lsi_hooks::recorded().dumped;
std::vector<size_t> &dumped_len = lsi_hooks::recorded().dumped_len;
lsi_dprintf_f *const record_trace = lsi_hooks::trace;
lsi_ddump_f *const record_dump = lsi_hooks::dump;

// Placeholders that a test checks were not overwritten.
auto *const untouched_hdr = reinterpret_cast<lsi_log_header_t *>(0x1111);
// Differs from the header placeholder, so mixed-up outputs would show. Such addresses must not be
// dereferenced or freed.
auto *const untouched_params = reinterpret_cast<lsi_log_parameter_header *>(0x2222);
constexpr size_t untouched_len = 0x3333;
auto *const untouched_sense = reinterpret_cast<uint8_t *>(0x4444);

// The tables below count on 65531: 4 header bytes and at most 65527 parameter bytes, sent as FF FB
// in the command block.
constexpr size_t log_buffer_len = LSI_LOG_BUFFER_LEN;

// The libscsi calls of one LOG SENSE whose device returns @bytes and whose
// transferred length is reported as @transferred.
std::vector<step> log_sense_steps(std::vector<uint8_t> bytes, size_t transferred)
{
	// The steps follow the order of the layer's calls. What the device writes at exec and what
	// get_buffer reports are set apart, so a wrong report can be played: page_2f with 10 writes 12
	// bytes and reports 10.
	return {
		{ .call = op::action_alloc },
		{ .call = op::get_cdb },
		{ .call = op::exec, .bytes = std::move(bytes) },
		{ .call = op::get_status },
		{ .call = op::get_buffer, .length = transferred },
		{ .call = op::action_free },
	};
}

// Takes the left side by value and appends to that copy, so shared step lists stay unchanged and
// sums can be chained, as in allocation + row steps + free.
std::vector<step> operator+(std::vector<step> a, const std::vector<step> &b)
{
	a.insert(a.end(), b.begin(), b.end());
	return a;
}

// Twelve bytes: a 4-byte header announcing 8, then one parameter with code 1, control byte 03,
// length 4 and the data ABCD.
const std::vector<uint8_t> page_2f = { 0x2F, 0x00, 0x00, 0x08, 0x00, 0x01, 0x03, 0x04,
	0x41, 0x42, 0x43, 0x44 };

// A dump entry shows its heading, or a dash where there is none. The hook combination test filters
// this list by the leading word, trace or dump, so those prefixes matter.
const std::vector<std::string> page_2f_events = {
	"trace lsi_issue_log_sense: requesting page_code=0x2f, page_control=1\n",
	"trace lsi_issue_log_sense: cdb\n",
	"dump - 4D 00 6F 00 00 00 00 FF FB 00",
	"trace lsi_issue_command: returned data buffer\n",
	"dump - 2F 00 00 08 00 01 03 04 41 42 43 44",
	"trace \nlsi_fetch_logpage: Log sense page 0x2f:\n",
	"dump <header:> 2F 00 00 08",
	"dump <data:> 00 01 03 04 41 42 43 44",
};

class Lsi : public ::testing::Test {
protected:
	// Value-initialised, so handle, target and hooks start null; GoogleTest builds a new fixture
	// for each test.
	lsi_data_t lsi{};

	void SetUp() override
	{
		events.clear();
		dumped.clear();
		dumped_len.clear();
		scsi_standin::reset();
	}

	void TearDown() override
	{
		// Undoes global settings that a test may leave behind: TearDown also runs after a fatal
		// assertion has ended the test body early, and the printer test does not switch debugging
		// off itself.
		failalloc_disarm();
		ssd_set_debug(B_FALSE);
		// Asked before the reset, since the reset discards the script. Only scripted steps count,
		// so a test may end with its context still open.
		EXPECT_EQ(scsi_standin::leftover(), "");
		scsi_standin::reset();
	}

	void set_hooks() { lsi_set_debug_funcs(&lsi, record_trace, record_dump); }

	// A Ready context; the records start afresh afterwards.
	void open_context()
	{
		// expect() begins a new record as well as a new script: tests that script again after this
		// see just the later calls in rec().calls.
		scsi_standin::expect({ { .call = op::init }, { .call = op::open } });
		ASSERT_EQ(lsi_scsi_init(&lsi, "/dev/sg3"), 0);
		events.clear();
	}

	const scsi_standin::record &rec() { return scsi_standin::recorded(); }
};

// ---- Context lifecycle ----

TEST_F(Lsi, InitOpensTheDefaultEngineOnThePathSilently)
{
	// Set before init, so the checks at the end show that init keeps hooks already installed and
	// that a successful init traces nothing.
	set_hooks();
	scsi_standin::expect({ { .call = op::init }, { .call = op::open } });
	ASSERT_EQ(lsi_scsi_init(&lsi, "/dev/sg3"), 0);
	// Init asks for interface version 1 and gives libscsi a place for an error code; open names no
	// engine, which leaves the choice of the default to libscsi.
	EXPECT_EQ(rec().init_version, 1u);
	EXPECT_FALSE(rec().init_errp_null);
	EXPECT_TRUE(rec().open_engine_null);
	EXPECT_EQ(rec().open_target, "/dev/sg3");
	EXPECT_NE(lsi.lsid_hdl, nullptr);
	EXPECT_NE(lsi.lsid_target, nullptr);
	EXPECT_EQ(lsi.lsid_dprintf, record_trace);
	EXPECT_EQ(lsi.lsid_ddump, record_dump);
	EXPECT_TRUE(events.empty());
}

struct init_failure_case {
	const char *name;
	const char *path;
	std::vector<step> steps;
	int rc;
	std::vector<op> calls;
	std::string trace;
	bool target_kept;	// lsid_target keeps its former value (else null)
};

TEST_F(Lsi, InitFailuresFollowTheTable)
{
	// The 2 in the first trace is the LIBSCSI_EVERSION given by the failing step. A null path is
	// not refused beforehand: libscsi's init and open are both called, and the open failure is
	// reported with the path printed as (null).
	const init_failure_case cases[] = {
		{ "init fails", "/dev/sg3",
		  { { .call = op::init, .fail = true, .err = LIBSCSI_EVERSION } },
		  LSIRC_INIT_FAILED, { op::init },
		  "trace lsi_scsi_init: libscsi_init_failure: 2\n", true },
		{ "open fails", "/dev/sg7", { { .call = op::init }, { .call = op::open, .fail = true },
		  { .call = op::fini } },
		  LSIRC_TARGET_OPEN_FAILED, { op::init, op::open, op::fini },
		  "trace lsi_scsi_init: Error opening libscsi target: /dev/sg7\n", false },
		{ "open of no path fails", nullptr, { { .call = op::init },
		  { .call = op::open, .fail = true }, { .call = op::fini } },
		  LSIRC_TARGET_OPEN_FAILED, { op::init, op::open, op::fini },
		  "trace lsi_scsi_init: Error opening libscsi target: (null)\n", false },
	};
	libscsi_target_t *former = reinterpret_cast<libscsi_target_t *>(0x5555);
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		events.clear();
		lsi = lsi_data_t{};
		lsi.lsid_target = former;
		set_hooks();
		scsi_standin::expect(c.steps);
		EXPECT_EQ(lsi_scsi_init(&lsi, c.path), c.rc);
		EXPECT_EQ(rec().calls, c.calls);
		EXPECT_EQ(events, std::vector<std::string>{ c.trace });
		EXPECT_EQ(lsi.lsid_hdl, nullptr);
		EXPECT_EQ(lsi.lsid_target, c.target_kept ? former : nullptr);
		EXPECT_EQ(scsi_standin::leftover(), "");

		// Nothing is open, so finalising releases nothing.
		if (!c.target_kept) {
			// Tried just for the rows where the target is null; the other row still holds the
			// made-up pointer.
			scsi_standin::expect({});
			lsi_scsi_fini(&lsi);
			EXPECT_TRUE(rec().calls.empty());
		}
	}
}

TEST_F(Lsi, FiniClosesTheTargetBeforeTheHandleAndKeepsTheFields)
{
	open_context();
	set_hooks();
	// A copy from before fini, to show that fini releases the objects but does not null the
	// fields. Afterwards the pointers are stale and are only compared.
	lsi_data_t before = lsi;
	scsi_standin::expect({ { .call = op::close }, { .call = op::fini } });
	lsi_scsi_fini(&lsi);
	// A target belongs to its handle, so it has to be closed while the handle still exists.
	EXPECT_EQ(rec().calls, (std::vector<op>{ op::close, op::fini }));
	EXPECT_EQ(lsi.lsid_hdl, before.lsid_hdl);
	EXPECT_EQ(lsi.lsid_target, before.lsid_target);
	EXPECT_TRUE(events.empty());
}

TEST_F(Lsi, FiniOfNoContextOrAnIdleOneReleasesNothing)
{
	// With an empty script, both a null context and one never opened must return without calling
	// libscsi.
	scsi_standin::expect({});
	lsi_scsi_fini(nullptr);
	lsi_scsi_fini(&lsi);
	EXPECT_TRUE(rec().calls.empty());
}

TEST_F(Lsi, ClosedContextReopensAndAFailedInitKeepsTheOldTarget)
{
	open_context();
	libscsi_target_t *old_target = lsi.lsid_target;
	// Seven steps for four calls: fini takes two, init two, fini two and the failing init one.
	scsi_standin::expect({ { .call = op::close }, { .call = op::fini }, { .call = op::init },
		{ .call = op::open }, { .call = op::close }, { .call = op::fini },
		{ .call = op::init, .fail = true } });
	lsi_scsi_fini(&lsi);
	ASSERT_EQ(lsi_scsi_init(&lsi, "/dev/sg3"), 0);	// Closed -> Ready
	lsi_scsi_fini(&lsi);
	EXPECT_EQ(lsi_scsi_init(&lsi, "/dev/sg3"), LSIRC_INIT_FAILED);
	// The handle left over from the last fini is nulled by the failed init, while the target keeps
	// its stale value.
	EXPECT_EQ(lsi.lsid_hdl, nullptr);
	EXPECT_EQ(lsi.lsid_target, old_target);
}

TEST_F(Lsi, HooksAreStoredWithoutTestsAndCanBeCleared)
{
	lsi_set_debug_funcs(&lsi, record_trace, nullptr);
	EXPECT_EQ(lsi.lsid_dprintf, record_trace);
	EXPECT_EQ(lsi.lsid_ddump, nullptr);
	lsi_set_debug_funcs(&lsi, nullptr, record_dump);
	EXPECT_EQ(lsi.lsid_dprintf, nullptr);
	EXPECT_EQ(lsi.lsid_ddump, record_dump);
	// The library's own printers install without a conversion.
	lsi_set_debug_funcs(&lsi, ssd_dprintf_impl, ssd_dump);
	EXPECT_EQ(lsi.lsid_dprintf, &ssd_dprintf_impl);
	EXPECT_EQ(lsi.lsid_ddump, &ssd_dump);
}

// ---- Command execution ----

struct command_case {
	const char *name;
	bool want_sense;
	std::vector<step> steps;	// between allocation and free
	int rc;
	std::vector<std::string> events;
	size_t len_after;		// data-length out afterwards
	bool sense_written;
};

const std::vector<uint8_t> eight_bytes = { 1, 2, 3, 4, 5, 6, 7, 8 };
// Eighteen bytes, which has to agree with the .length = 18 in the get_sense steps, as sense_len is
// checked against this vector's size.
const std::vector<uint8_t> sense_bytes = { 0x70, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x0A,
	0x00, 0x00, 0x00, 0x00, 0x24, 0x00, 0x00, 0x00, 0x00, 0x00 };

TEST_F(Lsi, IssueCommandFollowsItsStepsAndFailureTable)
{
	// Each failing row stops at the failing step and then asks errmsg for the text of the trace. A
	// status of CHECK CONDITION counts as a failure although exec succeeded, and then sense is not
	// fetched even if wanted. When get_sense itself fails, the data has already been dumped, so
	// that row expects three events.
	const command_case cases[] = {
		{ "8 bytes into 512, no sense", false,
		  { { .call = op::exec, .bytes = eight_bytes }, { .call = op::get_status },
		    { .call = op::get_buffer, .length = 8 } },
		  0, { "trace lsi_issue_command: returned data buffer\n",
		       "dump -" + hex_of(eight_bytes) }, 8, false },
		{ "sense wanted and fetched", true,
		  { { .call = op::exec, .bytes = eight_bytes }, { .call = op::get_status },
		    { .call = op::get_buffer, .length = 8 },
		    { .call = op::get_sense, .length = 18, .bytes = sense_bytes } },
		  0, { "trace lsi_issue_command: returned data buffer\n",
		       "dump -" + hex_of(eight_bytes), "trace lsi_issue_command: sense data\n",
		       "dump -" + hex_of(sense_bytes) }, 8, true },
		{ "exec fails", true,
		  { { .call = op::exec, .fail = true }, { .call = op::errmsg, .message = "bus reset" } },
		  LSIRC_COMMAND_FAILED,
		  { "trace lsi_issue_command: libscsi_exec failed: bus reset\n" }, untouched_len,
		  false },
		{ "CHECK CONDITION, sense not fetched", true,
		  { { .call = op::exec }, { .call = op::get_status, .status = SAM4_STATUS_CHECK_CONDITION },
		    { .call = op::errmsg, .message = "no error" } },
		  LSIRC_COMMAND_FAILED,
		  { "trace lsi_issue_command: libscsi_action_get_status failed: no error\n" },
		  untouched_len, false },
		{ "buffer cannot be read", false,
		  { { .call = op::exec }, { .call = op::get_status },
		    { .call = op::get_buffer, .fail = true },
		    { .call = op::errmsg, .message = "the action has not been executed" } },
		  LSIRC_COMMAND_FAILED,
		  { "trace lsi_issue_command: libscsi_action_get_buffer failed: "
		    "the action has not been executed\n" }, untouched_len, false },
		{ "sense cannot be read after the data dump", true,
		  { { .call = op::exec, .bytes = eight_bytes }, { .call = op::get_status },
		    { .call = op::get_buffer, .length = 8 }, { .call = op::get_sense, .fail = true },
		    { .call = op::errmsg, .message = "no sense kept" } },
		  LSIRC_COMMAND_FAILED,
		  { "trace lsi_issue_command: returned data buffer\n",
		    "dump -" + hex_of(eight_bytes),
		    "trace lsi_issue_command: libscsi_action_get_sense failed: no sense kept\n" },
		  8, false },
	};
	open_context();
	set_hooks();
	for (const auto &c : cases) {
		// The buffer length is not consulted: 0 behaves as 512 does.
		for (size_t buflen : { size_t{ 512 }, size_t{ 0 } }) {
			SCOPED_TRACE(std::string(c.name) + ", buflen " + std::to_string(buflen));
			events.clear();
			dumped.clear();
			std::vector<uint8_t> buf(512, 0xEE);
			// The row lists the steps lsi_issue_command makes; the allocation and the free around
			// them come from this test, which owns the action.
			scsi_standin::expect(std::vector<step>{ { .call = op::action_alloc } } + c.steps +
			    std::vector<step>{ { .call = op::action_free } });
			libscsi_action_t *ap = libscsi_action_alloc(lsi.lsid_hdl, 0x12, LIBSCSI_AF_READ,
			    buf.data(), buf.size());
			ASSERT_NE(ap, nullptr);
			size_t len = untouched_len, sense_len = untouched_len;
			uint8_t *sense = untouched_sense;
			lsi_data_t before = lsi;
			// With B_FALSE the sense pointers may be null, so they must not be written on that
			// path.
			int rc = c.want_sense
			    ? lsi_issue_command(&lsi, ap, reinterpret_cast<caddr_t>(buf.data()), buflen,
				  &len, B_TRUE, &sense, &sense_len)
			    : lsi_issue_command(&lsi, ap, reinterpret_cast<caddr_t>(buf.data()), buflen,
				  &len, B_FALSE, nullptr, nullptr);
			// Freed before the checks, so that the script is complete when leftover() is asked.
			// The sense pointer belongs to libscsi and is just compared from here on.
			libscsi_action_free(ap);
			EXPECT_EQ(rc, c.rc);
			EXPECT_EQ(events, c.events);
			EXPECT_EQ(len, c.len_after);
			EXPECT_EQ(rec().buffer_lenp == nullptr || rec().buffer_lenp == &len, true)
			    << "data-length out is handed straight to libscsi";
			if (c.sense_written) {
				EXPECT_EQ(sense_len, sense_bytes.size());
				EXPECT_NE(sense, untouched_sense);
				// The caller's two sense outputs are passed straight on, and a null pointer is
				// passed for the size, which the layer does not ask for.
				EXPECT_EQ(rec().sense_bufp, &sense);
				EXPECT_TRUE(rec().sense_sizep_null);
				EXPECT_EQ(rec().sense_lenp, &sense_len);
				ASSERT_EQ(dumped.size(), 2u);
				EXPECT_EQ(dumped[1], sense) << "the sense bytes are libscsi's, not copied";
			} else {
				EXPECT_EQ(sense, untouched_sense);
				EXPECT_EQ(sense_len, untouched_len);
			}
			if (!dumped.empty()) {
				EXPECT_EQ(dumped[0], buf.data()) << "the data dump reads the caller's buffer";
			}
			EXPECT_EQ(lsi.lsid_hdl, before.lsid_hdl);
			EXPECT_EQ(lsi.lsid_target, before.lsid_target);
			EXPECT_EQ(scsi_standin::leftover(), "");
		}
	}
}

// ---- Log page retrieval ----

TEST_F(Lsi, FetchSendsLogSenseAndHandsOverTheBufferInPlace)
{
	open_context();
	set_hooks();
	scsi_standin::expect(log_sense_steps(page_2f, page_2f.size()));
	lsi_log_header_t *hdr = untouched_hdr;
	lsi_log_parameter_header *params = untouched_params;
	size_t len = untouched_len;
	ASSERT_EQ(lsi_fetch_logpage(&lsi, 0x2F, &hdr, &params, &len), 0);

	EXPECT_EQ(rec().alloc_opcode, 0x4D);
	EXPECT_EQ(rec().alloc_flags, 0xA0000000u);
	EXPECT_EQ(rec().alloc_len, log_buffer_len);
	// Ten bytes: opcode 4D, page control and code together in 6F, and the allocation length 65531
	// as FF FB in bytes 7 and 8.
	EXPECT_EQ(rec().exec_cdb,
	    (std::vector<uint8_t>{ 0x4D, 0x00, 0x6F, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFB, 0x00 }));
	EXPECT_EQ(events, page_2f_events);

	EXPECT_EQ(static_cast<void *>(hdr), rec().alloc_buf) << "no copy is made";
	EXPECT_EQ(reinterpret_cast<uint8_t *>(params), reinterpret_cast<uint8_t *>(hdr) + 4);
	EXPECT_EQ(len, 8u);
	const auto *bytes = reinterpret_cast<const uint8_t *>(hdr);
	EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + page_2f.size()), page_2f);
	size_t nonzero = 0;
	for (size_t i = page_2f.size(); i < log_buffer_len; i++)
		nonzero += bytes[i] != 0;
	EXPECT_EQ(nonzero, 0u) << "bytes the device did not write read as zero";
	std::free(hdr);
}

TEST_F(Lsi, EveryHookCombinationGivesTheSameResult)
{
	// Either hook may be null without the other, so the layer has to test each before calling it.
	struct {
		const char *name;
		lsi_dprintf_f *trace;
		lsi_ddump_f *dump;
	} combos[] = {
		{ "no hooks", nullptr, nullptr },
		{ "trace only", record_trace, nullptr },
		{ "dump only", nullptr, record_dump },
		{ "both", record_trace, record_dump },
	};
	open_context();
	for (const auto &c : combos) {
		SCOPED_TRACE(c.name);
		events.clear();
		lsi_set_debug_funcs(&lsi, c.trace, c.dump);
		scsi_standin::expect(log_sense_steps(page_2f, page_2f.size()));
		lsi_log_header_t *hdr = nullptr;
		lsi_log_parameter_header *params = nullptr;
		size_t len = 0;
		ASSERT_EQ(lsi_fetch_logpage(&lsi, 0x2F, &hdr, &params, &len), 0);
		EXPECT_EQ(len, 8u);
		std::free(hdr);

		std::vector<std::string> want;
		// Expected events are those of the full list whose hook is installed, in the same order;
		// with neither hook the list stays empty.
		for (const auto &e : page_2f_events)
			if ((c.trace != nullptr && e.starts_with("trace ")) ||
			    (c.dump != nullptr && e.starts_with("dump ")))
				want.push_back(e);
		EXPECT_EQ(events, want);
	}
}

TEST_F(Lsi, FetchTracesInOrderThroughTheLibraryPrinters)
{
	open_context();
	lsi_set_debug_funcs(&lsi, ssd_dprintf_impl, ssd_dump);
	// A global switch, on so that the library's printers produce output; TearDown switches it off.
	ssd_set_debug(B_TRUE);
	scsi_standin::expect(log_sense_steps(page_2f, page_2f.size()));
	lsi_log_header_t *hdr = nullptr;
	lsi_log_parameter_header *params = nullptr;
	size_t len = 0;
	// Starts at -1, so a call that did not store its result cannot pass for success.
	int rc = -1;
	std::string out = capture_stdout([&] { rc = lsi_fetch_logpage(&lsi, 0x2F, &hdr, &params, &len); });
	ASSERT_EQ(rc, 0);
	std::free(hdr);
	EXPECT_EQ(out, R"(lsi_issue_log_sense: requesting page_code=0x2f, page_control=1
lsi_issue_log_sense: cdb
0x00000000 4D 00 6F 00 00 00 00 FF-FB 00                    M.o.......
lsi_issue_command: returned data buffer
0x00000000 2F 00 00 08 00 01 03 04-41 42 43 44              /.......ABCD

lsi_fetch_logpage: Log sense page 0x2f:
header:
0x00000000 2F 00 00 08                                      /...
data:
0x00000000 00 01 03 04 41 42 43 44-                         ....ABCD
)");
}

// A failed fetch left the out-parameters as they were and, where the
// allocation stand-in counts, freed the log buffer.
void expect_failed_fetch(const lsi_log_header_t *hdr, const lsi_log_parameter_header *params,
    size_t len, bool tracking)
{
	EXPECT_EQ(hdr, untouched_hdr);
	EXPECT_EQ(params, untouched_params);
	EXPECT_EQ(len, untouched_len);
	if (tracking) {
		EXPECT_EQ(failalloc_live(), 0u) << "the log buffer is freed";
	}
}

// One answer to a fetch of a page. What the device writes and what length is reported are given
// apart, as are the requested code and the command block byte that carries it.
struct page_case {
	const char *name;
	uchar_t page;
	std::vector<uint8_t> returned;	// the bytes the device writes
	size_t transferred;
	// Page control 1 in the top two bits with the low six bits of the page code: 0xFF gives 0x40
	// joined with 0x3F, which is 0x7F.
	uint8_t cdb_byte2;
	int rc;
	std::string last_trace;		// the validation trace, for failures
	size_t len;			// page-length out, for successes
};

// A page of @page_len parameter bytes (all 0xA5) under a header with
// reserved bits @b0_top and byte 1 @b1.
std::vector<uint8_t> page_of(uint8_t code, size_t header_len, size_t page_len)
{
	std::vector<uint8_t> page(4 + page_len, 0xA5);
	page[0] = code;
	page[1] = 0;
	page[2] = static_cast<uint8_t>(header_len >> 8);
	page[3] = static_cast<uint8_t>(header_len);
	return page;
}

TEST_F(Lsi, PagesAreValidatedByCodeAndExactLength)
{
	std::vector<uint8_t> reserved_set = page_of(0xEF, 8, 8);
	reserved_set[1] = 0xFF;
	// The received code has six bits and is compared with the requested one unmasked, so 0x40 and
	// 0xFF cannot match whatever the device returns. The code is checked before the length. With
	// nothing transferred the buffer is still zero: page 0x00 passes the code check and fails on
	// length, 4 against 0, while page 0x2F fails on the code.
	const page_case cases[] = {
		{ "reserved bits of bytes 0 and 1 play no part", 0x2F, reserved_set, 12, 0x6F, 0, "", 8 },
		{ "longest page fills the buffer", 0x2F, page_of(0x2F, 65527, 65527), 65531, 0x6F, 0,
		  "", 65527 },
		{ "empty page", 0x3E, page_of(0x3E, 0, 0), 4, 0x7E, 0, "", 0 },
		{ "code differs", 0x2F, page_of(0x30, 8, 8), 12, 0x6F, LSIRC_VALIDATION_FAILED,
		  "trace lsi_check_logpage: logpage code mismatch: expected=0x2f, received=0x30\n", 0 },
		{ "page 0x40 reaches the device as 0x00", 0x40, page_of(0x00, 8, 8), 12, 0x40,
		  LSIRC_VALIDATION_FAILED,
		  "trace lsi_check_logpage: logpage code mismatch: expected=0x40, received=0x0\n", 0 },
		{ "page 0xFF reaches the device as 0x3F", 0xFF, page_of(0x3F, 8, 8), 12, 0x7F,
		  LSIRC_VALIDATION_FAILED,
		  "trace lsi_check_logpage: logpage code mismatch: expected=0xff, received=0x3f\n", 0 },
		{ "page length 65528 cannot fit", 0x2F, page_of(0x2F, 65528, 65527), 65531, 0x6F,
		  LSIRC_VALIDATION_FAILED,
		  "trace lsi_check_logpage: logpage length mismatch: expected=65532, received=65531\n", 0 },
		{ "shorter than announced", 0x2F, page_of(0x2F, 8, 6), 10, 0x6F, LSIRC_VALIDATION_FAILED,
		  "trace lsi_check_logpage: logpage length mismatch: expected=12, received=10\n", 0 },
		{ "longer than announced", 0x2F, page_of(0x2F, 8, 10), 14, 0x6F, LSIRC_VALIDATION_FAILED,
		  "trace lsi_check_logpage: logpage length mismatch: expected=12, received=14\n", 0 },
		{ "nothing transferred for page 0x00", 0x00, {}, 0, 0x40, LSIRC_VALIDATION_FAILED,
		  "trace lsi_check_logpage: logpage length mismatch: expected=4, received=0\n", 0 },
		{ "nothing transferred for page 0x2F", 0x2F, {}, 0, 0x6F, LSIRC_VALIDATION_FAILED,
		  "trace lsi_check_logpage: logpage code mismatch: expected=0x2f, received=0x0\n", 0 },
		{ "code and length wrong: only the code is reported", 0x2F, page_of(0x31, 8, 2), 6, 0x6F,
		  LSIRC_VALIDATION_FAILED,
		  "trace lsi_check_logpage: logpage code mismatch: expected=0x2f, received=0x31\n", 0 },
	};
	open_context();
	set_hooks();
	const bool tracking = ssd_test::failalloc_active();
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		events.clear();
		dumped.clear();
		dumped_len.clear();
		scsi_standin::expect(log_sense_steps(c.returned, c.transferred));
		lsi_log_header_t *hdr = untouched_hdr;
		lsi_log_parameter_header *params = untouched_params;
		size_t len = untouched_len;
		failalloc_arm(0, reinterpret_cast<const void *>(&lsi_fetch_logpage));
		int rc = lsi_fetch_logpage(&lsi, c.page, &hdr, &params, &len);
		// Disarmed at once, so allocations made by the checks below are not counted; the live
		// count can still be read.
		failalloc_disarm();
		EXPECT_EQ(rc, c.rc);
		ASSERT_GE(rec().exec_cdb.size(), 3u);
		EXPECT_EQ(rec().exec_cdb[2], c.cdb_byte2);
		EXPECT_EQ(scsi_standin::leftover(), "") << "the action is freed";
		ASSERT_GE(events.size(), 4u);
		char request[96];
		// The trace shows the code as the caller gave it, 0xff for example, although the command
		// block carries six bits of it.
		std::snprintf(request, sizeof request,
		    "trace lsi_issue_log_sense: requesting page_code=0x%x, page_control=1\n",
		    static_cast<unsigned>(c.page));
		EXPECT_EQ(events[0], request) << "the page code is traced unmasked";
		if (c.rc != 0) {
			EXPECT_EQ(events.size(), 6u);
			EXPECT_EQ(events.back(), c.last_trace);
			expect_failed_fetch(hdr, params, len, tracking);
			continue;
		}
		if (tracking) {
			EXPECT_EQ(failalloc_live(), 1u) << "the log buffer passes to the caller";
		}
		EXPECT_EQ(len, c.len);
		EXPECT_EQ(reinterpret_cast<uint8_t *>(params), reinterpret_cast<uint8_t *>(hdr) + 4);
		EXPECT_TRUE(events.back().starts_with("dump <data:>"));
		EXPECT_EQ(dumped.back(), params);
		EXPECT_EQ(dumped_len.back(), c.len);
		std::free(hdr);
	}
}

struct refetch_case {
	const char *name;
	std::vector<step> steps;	// after the first LOG SENSE
	int rc;
	// Has 3 entries where the refetched header is accepted and 2 where it is not, or where its
	// command fails.
	std::vector<unsigned> alloc_lens;	// allocation length of each command block
	std::string last_trace;		// the validation trace, for failures
};

// A transport that reports no residual counts the whole allocation as
// transferred: a page that announces itself shorter is fetched again, its
// header first, then exactly its length, which is checked exactly.
TEST_F(Lsi, WholeAllocationReportedFetchesTheHeaderThenTheAnnouncedLength)
{
	const auto header_of = [](const std::vector<uint8_t> &page) {
		return std::vector<uint8_t>(page.begin(), page.begin() + 4);
	};
	// Just a header: it announces 65528, which with its own 4 bytes needs 65532, one more than the
	// buffer holds.
	std::vector<uint8_t> too_long = page_of(0x2F, 65528, 0);
	// The third command asks for the length the refetched header announces: 4 + 8 gives 12, and an
	// empty page still gets its third command, for 4 bytes. The header read is itself validated,
	// by code first, before its length is used. In the short-header row the expected length is 4,
	// which shows that the 8 from the first answer was cleared.
	const refetch_case cases[] = {
		{ "page at its own length", log_sense_steps(header_of(page_2f), 4) +
		      log_sense_steps(page_2f, page_2f.size()),
		  0, { 65531, 4, 12 }, "" },
		{ "empty page", log_sense_steps({ 0x2F, 0x00, 0x00, 0x00 }, 4) +
		      log_sense_steps({ 0x2F, 0x00, 0x00, 0x00 }, 4),
		  0, { 65531, 4, 4 }, "" },
		{ "the page at its length comes back short", log_sense_steps(header_of(page_2f), 4) +
		      log_sense_steps(page_2f, 10),
		  LSIRC_VALIDATION_FAILED, { 65531, 4, 12 },
		  "trace lsi_check_logpage: logpage length mismatch: expected=12, received=10\n" },
		{ "the header now has another code", log_sense_steps({ 0x30, 0x00, 0x00, 0x08 }, 4),
		  LSIRC_VALIDATION_FAILED, { 65531, 4 },
		  "trace lsi_check_logpage: logpage code mismatch: expected=0x2f, received=0x30\n" },
		{ "the header now announces more than fits", log_sense_steps(too_long, 4),
		  LSIRC_VALIDATION_FAILED, { 65531, 4 },
		  "trace lsi_check_logpage: logpage length mismatch: expected=65532, received=4\n" },
		{ "the header comes back short", log_sense_steps({ 0x2F, 0x00 }, 2),
		  LSIRC_VALIDATION_FAILED, { 65531, 4 },
		  "trace lsi_check_logpage: logpage length mismatch: expected=4, received=2\n" },
		{ "the header's command fails", { { .call = op::action_alloc }, { .call = op::get_cdb },
		      { .call = op::exec, .fail = true }, { .call = op::errmsg, .message = "timed out" },
		      { .call = op::action_free } },
		  LSIRC_COMMAND_FAILED, { 65531, 4 },
		  "trace lsi_issue_command: libscsi_exec failed: timed out\n" },
		{ "the page's command fails", log_sense_steps(header_of(page_2f), 4) +
		      std::vector<step>{ { .call = op::action_alloc }, { .call = op::get_cdb },
			  { .call = op::exec }, { .call = op::get_status, .status = SAM4_STATUS_BUSY },
			  { .call = op::errmsg, .message = "no error" }, { .call = op::action_free } },
		  LSIRC_COMMAND_FAILED, { 65531, 4, 12 },
		  "trace lsi_issue_command: libscsi_action_get_status failed: no error\n" },
	};
	open_context();
	set_hooks();
	const bool tracking = ssd_test::failalloc_active();
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		events.clear();
		// The first answer: the page, then bytes of the transport's own up
		// to the end of the allocation, all reported transferred.
		std::vector<uint8_t> whole(log_buffer_len, 0xEE);
		std::copy(page_2f.begin(), page_2f.end(), whole.begin());
		// Reporting log_buffer_len for a page of 12 bytes is what triggers the refetch; a page
		// that really fills the buffer does not.
		scsi_standin::expect(log_sense_steps(whole, log_buffer_len) + c.steps);
		lsi_log_header_t *hdr = untouched_hdr;
		lsi_log_parameter_header *params = untouched_params;
		size_t len = untouched_len;
		failalloc_arm(0, reinterpret_cast<const void *>(&lsi_fetch_logpage));
		int rc = lsi_fetch_logpage(&lsi, 0x2F, &hdr, &params, &len);
		failalloc_disarm();
		EXPECT_EQ(rc, c.rc);
		EXPECT_EQ(scsi_standin::leftover(), "");
		std::vector<unsigned> alloc_lens;
		for (const auto &cdb : rec().exec_cdbs)
			alloc_lens.push_back(cdb[7] << 8 | cdb[8]);
		EXPECT_EQ(alloc_lens, c.alloc_lens);
		EXPECT_NE(std::find(events.begin(), events.end(),
			      "trace lsi_fetch_logpage: page 0x2f: the whole allocation was reported "
			      "transferred; fetching its header, then the length it announces\n"),
		    events.end());
		if (c.rc != 0) {
			EXPECT_EQ(events.back(), c.last_trace);
			expect_failed_fetch(hdr, params, len, tracking);
			continue;
		}
		const auto *bytes = reinterpret_cast<const uint8_t *>(hdr);
		const size_t page_len = bytes[2] << 8 | bytes[3];
		EXPECT_EQ(len, page_len);
		EXPECT_EQ(reinterpret_cast<uint8_t *>(params), reinterpret_cast<uint8_t *>(hdr) + 4);
		EXPECT_EQ(rec().alloc_buf, static_cast<void *>(hdr)) << "fetched into the same buffer";
		size_t nonzero = 0;
		// Starts after the page, at byte 12 for page_2f. Filler of 0xEE from the first answer
		// would be counted if the buffer were not cleared before a refetch.
		for (size_t i = 4 + page_len; i < log_buffer_len; i++)
			nonzero += bytes[i] != 0;
		EXPECT_EQ(nonzero, 0u) << "the first answer's bytes past the page are gone";
		EXPECT_EQ(events.back(), "dump <data:>" + hex_of(std::vector<uint8_t>(bytes + 4,
					     bytes + 4 + page_len)));
		std::free(hdr);
	}
}

struct fetch_failure_case {
	const char *name;
	std::vector<step> steps;
	int rc;
	std::vector<std::string> events;	// after the request trace; "%p" marks the buffer
};

TEST_F(Lsi, FetchFailuresFreeEverythingAndLeaveTheOutputs)
{
	const std::vector<std::string> cdb_events = {
		"trace lsi_issue_log_sense: cdb\n",
		"dump - 4D 00 6F 00 00 00 00 FF FB 00",
	};
	// The script also fixes the clean-up: a free appears where an action was obtained and not
	// where its allocation failed. That row returns LSIRC_NO_MEMORY; the others return
	// LSIRC_COMMAND_FAILED.
	const fetch_failure_case cases[] = {
		{ "action cannot be allocated", { { .call = op::action_alloc, .fail = true } },
		  LSIRC_NO_MEMORY,
		  { "trace lsi_issue_log_sense: libscsi_action_allocfailed: flags=-1610612736, "
		    "buf=%p, buflen=65531\n" } },
		{ "command fails", { { .call = op::action_alloc }, { .call = op::get_cdb },
		    { .call = op::exec, .fail = true }, { .call = op::errmsg, .message = "timed out" },
		    { .call = op::action_free } },
		  LSIRC_COMMAND_FAILED,
		  { cdb_events[0], cdb_events[1],
		    "trace lsi_issue_command: libscsi_exec failed: timed out\n" } },
		{ "status not GOOD", { { .call = op::action_alloc }, { .call = op::get_cdb },
		    { .call = op::exec }, { .call = op::get_status, .status = SAM4_STATUS_BUSY },
		    { .call = op::errmsg, .message = "no error" }, { .call = op::action_free } },
		  LSIRC_COMMAND_FAILED,
		  { cdb_events[0], cdb_events[1],
		    "trace lsi_issue_command: libscsi_action_get_status failed: no error\n" } },
	};
	open_context();
	set_hooks();
	const bool tracking = ssd_test::failalloc_active();
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		events.clear();
		scsi_standin::expect(c.steps);
		lsi_log_header_t *hdr = untouched_hdr;
		lsi_log_parameter_header *params = untouched_params;
		size_t len = untouched_len;
		failalloc_arm(0, reinterpret_cast<const void *>(&lsi_fetch_logpage));
		EXPECT_EQ(lsi_fetch_logpage(&lsi, 0x2F, &hdr, &params, &len), c.rc);
		failalloc_disarm();
		if (tracking) {
			EXPECT_EQ(failalloc_live(), 0u);
		}
		EXPECT_EQ(hdr, untouched_hdr);
		EXPECT_EQ(params, untouched_params);
		EXPECT_EQ(len, untouched_len);
		EXPECT_EQ(scsi_standin::leftover(), "");

		std::vector<std::string> want = {
			"trace lsi_issue_log_sense: requesting page_code=0x2f, page_control=1\n" };
		for (std::string e : c.events) {
			if (auto at = e.find("%p"); at != std::string::npos) {
				char ptr[32];
				// The test prints the recorded address with the same %p conversion, since the
				// platform decides how a pointer looks.
				std::snprintf(ptr, sizeof ptr, "%p", rec().alloc_buf);
				e.replace(at, 2, ptr);
			}
			want.push_back(e);
		}
		EXPECT_EQ(events, want);
	}
}

// ---- Allocation failures ----

// Fails each allocation libssd makes during @call in turn, until one run
// completes; the failed runs return LSIRC_NO_MEMORY with nothing left over.
template <typename Setup, typename Call, typename Check>
void sweep(Setup setup, Call call, Check check_success)
{
	// Counts upwards until a run completes with no injected failure. A call with one allocation
	// takes two rounds: the first fails it, the second finds nothing to fail and ends the sweep.
	for (unsigned nth = 1;; nth++) {
		SCOPED_TRACE("allocation " + std::to_string(nth));
		// Runs in every round and must set the script again; it replaces the one left unused by a
		// failed round.
		setup();
		// The same address is given for each sweep, also when another function is called, so it
		// does not choose the function under test.
		failalloc_arm(nth, reinterpret_cast<const void *>(&lsi_fetch_logpage));
		int rc = call();
		failalloc_disarm();
		// No failure was injected, so this run had fewer than nth allocations and its result is
		// the normal one.
		if (!failalloc_fired()) {
			EXPECT_EQ(scsi_standin::leftover(), "");
			check_success(rc);
			return;
		}
		EXPECT_EQ(rc, LSIRC_NO_MEMORY);
		EXPECT_EQ(failalloc_live(), 0u);
		EXPECT_TRUE(scsi_standin::recorded().calls.empty())
		    << "nothing reaches libscsi after the failure";
		// Bounds the loop in case failures keep being injected.
		ASSERT_LT(nth, 16u);
	}
}

TEST_F(Lsi, AllocationFailuresAreReportedWithoutLeaks)
{
	// The sweeps below depend on injected failures and are skipped as a whole where none can be
	// made.
	SKIP_UNLESS_FAILALLOC_ACTIVE();
	// Context and command: the layer allocates nothing of its own.
	sweep([] { scsi_standin::expect({ { .call = op::init }, { .call = op::open } }); },
	    [&] { return lsi_scsi_init(&lsi, "/dev/sg3"); },
	    [](int rc) { EXPECT_EQ(rc, 0); });

	// Uses the context that the first sweep left open, so the order of the sweeps matters.
	sweep([] {
		scsi_standin::expect({ { .call = op::action_alloc }, { .call = op::exec },
			{ .call = op::get_status }, { .call = op::get_buffer, .length = 0 },
			{ .call = op::action_free } });
	    },
	    [&] {
		// Allocated and freed within the call, so each round has an action of its own.
		libscsi_action_t *ap = libscsi_action_alloc(lsi.lsid_hdl, 0x00, 0, nullptr, 0);
		size_t len = 0;
		int rc = lsi_issue_command(&lsi, ap, nullptr, 0, &len, B_FALSE, nullptr, nullptr);
		libscsi_action_free(ap);
		return rc;
	    },
	    [](int rc) { EXPECT_EQ(rc, 0); });

	lsi_log_header_t *hdr = untouched_hdr;
	lsi_log_parameter_header *params = untouched_params;
	size_t len = untouched_len;
	sweep([&] {
		scsi_standin::expect(log_sense_steps(page_2f, page_2f.size()));
		// Setup runs at the start of the next round, so these checks look at what the failed round
		// before it did to the outputs. After a success it does not run again.
		EXPECT_EQ(hdr, untouched_hdr);
		EXPECT_EQ(params, untouched_params);
		EXPECT_EQ(len, untouched_len);
	    },
	    [&] { return lsi_fetch_logpage(&lsi, 0x2F, &hdr, &params, &len); },
	    [&](int rc) {
		EXPECT_EQ(rc, 0);
		EXPECT_EQ(len, 8u);
		std::free(hdr);
	    });
	// Closes the context opened by the first sweep.
	scsi_standin::expect({ { .call = op::close }, { .call = op::fini } });
	lsi_scsi_fini(&lsi);
}

} // namespace

// ---- A plug-in written in C ----

#include "lsi_plugin_c.h"

namespace {

TEST_F(Lsi, CPluginReadsThePageThroughTheRecords)
{
	const std::vector<uint8_t> page = { 0x2F, 0x00, 0x00, 0x08, 0x00, 0x05, 0x83, 0x04,
		0x00, 0x00, 0x00, 0x2A };
	// The helper opens and closes a context of its own, so the script runs from init to fini and
	// the fixture's lsi stays idle.
	scsi_standin::expect(std::vector<step>{ { .call = op::init }, { .call = op::open } } +
	    log_sense_steps(page, page.size()) +
	    std::vector<step>{ { .call = op::close }, { .call = op::fini } });
	plugin_reading r{};
	ASSERT_EQ(plugin_read_first_parameter("/dev/sg9", 0x2F, &r), 0);
	EXPECT_EQ(rec().open_target, "/dev/sg9");
	EXPECT_EQ(r.code, 0x2Fu);
	EXPECT_EQ(r.length, 8u);
	EXPECT_EQ(r.page_len, 8u);
	EXPECT_EQ(r.param, 5u);
	// Control byte 0x83: bit 7 is du, bits 1 and 0 are lbin and lp, and the bits between are
	// clear.
	EXPECT_EQ((std::vector<unsigned>{ r.du, r.ds, r.tsd, r.etc, r.tmc, r.lbin, r.lp }),
	    (std::vector<unsigned>{ 1, 0, 0, 0, 0, 1, 1 }));
	// With the 4 bytes of parameter header this makes up the page length of 8.
	EXPECT_EQ(r.param_len, 4u);
}

TEST_F(Lsi, AnyNonZeroWantSenseFetchesTheSense)
{
	open_context();
	uint8_t buf[8] = {};
	// get_buffer reports 0, so the data length must be overwritten with 0 while the sense still
	// arrives; the sense is fetched although the command succeeded.
	scsi_standin::expect({ { .call = op::action_alloc }, { .call = op::exec },
		{ .call = op::get_status }, { .call = op::get_buffer, .length = 0 },
		{ .call = op::get_sense, .length = 18, .bytes = sense_bytes },
		{ .call = op::action_free } });
	libscsi_action_t *ap = libscsi_action_alloc(lsi.lsid_hdl, 0x12, LIBSCSI_AF_READ, buf,
	    sizeof buf);
	size_t len = untouched_len, sense_len = untouched_len;
	uint8_t *sense = untouched_sense;
	EXPECT_EQ(plugin_issue_wanting_sense(&lsi, ap, buf, &len, &sense, &sense_len), 0);
	libscsi_action_free(ap);
	EXPECT_EQ(len, 0u);
	EXPECT_EQ(sense_len, 18u);
	EXPECT_NE(sense, untouched_sense);
}

} // namespace
