// SPDX-License-Identifier: MIT
// The SCSI interface layer against the scripted libscsi stand-in: LOG
// SENSE, the page's validation by code and length, the refetch of a page
// longer than the first read, failed fetches, and the traces and dumps.
#include "lsi_fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "capture.h"
#include "failalloc.h"
#include "failalloc_active.h"

using ssd_test::capture_stdout;

namespace {

// Tests lsi_fetch_logpage from the command block it sends to the buffer it hands back. The tests
// script the LOG SENSE calls, fetch, and compare the recorded events, the command blocks and the
// outputs. On success the caller receives the log buffer and frees it through the header pointer;
// on failure the buffer is freed inside the call and the outputs stay as they were. When the whole
// allocation is reported transferred for a shorter page, further commands ask for 4 header bytes
// and then for the announced length. This list is the expected record of one plain fetch of
// page_2f.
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

TEST_F(Lsi, FetchSendsLogSenseAndHandsOverTheBufferInPlace)
{
	open_context();
	set_hooks();
	// The device writes 12 bytes and reports 12, which is the 4-byte header plus the 8 bytes it
	// announces, so one command is enough.
	scsi_standin::expect(log_sense_steps(page_2f, page_2f.size()));
	lsi_log_header_t *hdr = untouched_hdr;
	lsi_log_parameter_header *params = untouched_params;
	size_t len = untouched_len;
	ASSERT_EQ(lsi_fetch_logpage(&lsi, 0x2F, &hdr, &params, &len), 0);

	EXPECT_EQ(rec().alloc_opcode, 0x4D);
	EXPECT_EQ(rec().alloc_flags, 0xA0000000u);
	EXPECT_EQ(rec().alloc_len, log_buffer_len);
	// Byte 2 is the page control 1 shifted into the top two bits, 0x40, joined with page 0x2F to
	// give 0x6F; bytes 7 and 8 hold 65531 as FF FB, high byte first.
	EXPECT_EQ(rec().exec_cdb,
	    (std::vector<uint8_t>{ 0x4D, 0x00, 0x6F, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFB, 0x00 }));
	EXPECT_EQ(events, page_2f_events);

	EXPECT_EQ(static_cast<void *>(hdr), rec().alloc_buf) << "no copy is made";
	// The parameters pointer points into the same allocation, just past the 4-byte header, so it
	// must not be freed and dies with hdr.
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
		// Filters the full record by prefix: four entries are traces and four are dumps, so each
		// hook alone sees four and no hooks leave the list empty.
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
	ssd_set_debug(B_TRUE);
	scsi_standin::expect(log_sense_steps(page_2f, page_2f.size()));
	lsi_log_header_t *hdr = nullptr;
	lsi_log_parameter_header *params = nullptr;
	size_t len = 0;
	int rc = -1;
	// The hooks here write to standard output, so the output is captured around the call instead
	// of being read from the recorder.
	std::string out = capture_stdout(
	    [&] { rc = lsi_fetch_logpage(&lsi, 0x2F, &hdr, &params, &len); });
	ASSERT_EQ(rc, 0);
	std::free(hdr);
	// The blank line comes from the newline that starts the page trace. A dash follows the eighth
	// byte even where the row ends there.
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

struct page_case {
	const char *name;
	uchar_t page;
	std::vector<uint8_t> returned; // the bytes the device writes
	size_t transferred;
	uint8_t cdb_byte2;
	int rc;
	std::string last_trace; // the validation trace, for failures
	size_t len;		// page-length out, for successes
};

// A page of @page_len parameter bytes (all 0xA5) under a header with
// reserved bits @b0_top and byte 1 @b1.
std::vector<uint8_t> page_of(uint8_t code, size_t header_len, size_t page_len)
{
	// The announced length and the real number of parameter bytes are separate, so a test can make
	// them disagree: page_of(0x2F, 8, 6) announces 8 but holds 6, 10 bytes in all.
	std::vector<uint8_t> page(4 + page_len, 0xA5);
	page[0] = code;
	page[1] = 0;
	// High byte first: 65527 is stored as FF F7.
	page[2] = static_cast<uint8_t>(header_len >> 8);
	page[3] = static_cast<uint8_t>(header_len);
	return page;
}

TEST_F(Lsi, PagesAreValidatedByCodeAndExactLength)
{
	// 0xEF with its top two bits removed is 0x2F, so the page still matches.
	std::vector<uint8_t> reserved_set = page_of(0xEF, 8, 8);
	reserved_set[1] = 0xFF;
	// The expected length is the announced length plus 4. At 65527 the page fills the 65531-byte
	// buffer exactly; at 65528 it would need 65532, so it is rejected. Both rows report the whole
	// allocation yet script a single command, so neither may start a refetch.
	const page_case cases[] = {
		{ "reserved bits of bytes 0 and 1 play no part", 0x2F, reserved_set, 12, 0x6F, 0,
		    "", 8 },
		{ "longest page fills the buffer", 0x2F, page_of(0x2F, 65527, 65527), 65531, 0x6F,
		    0, "", 65527 },
		{ "empty page", 0x3E, page_of(0x3E, 0, 0), 4, 0x7E, 0, "", 0 },
		{ "code differs", 0x2F, page_of(0x30, 8, 8), 12, 0x6F, LSIRC_VALIDATION_FAILED,
		    "trace lsi_check_logpage: logpage code mismatch: expected=0x2f, received=0x30\n",
		    0 },
		{ "page 0x40 reaches the device as 0x00", 0x40, page_of(0x00, 8, 8), 12, 0x40,
		    LSIRC_VALIDATION_FAILED,
		    "trace lsi_check_logpage: logpage code mismatch: expected=0x40, received=0x0\n",
		    0 },
		{ "page 0xFF reaches the device as 0x3F", 0xFF, page_of(0x3F, 8, 8), 12, 0x7F,
		    LSIRC_VALIDATION_FAILED,
		    "trace lsi_check_logpage: logpage code mismatch: expected=0xff, received=0x3f\n",
		    0 },
		{ "page length 65528 cannot fit", 0x2F, page_of(0x2F, 65528, 65527), 65531, 0x6F,
		    LSIRC_VALIDATION_FAILED,
		    "trace lsi_check_logpage: logpage length mismatch: expected=65532, received=65531\n",
		    0 },
		{ "shorter than announced", 0x2F, page_of(0x2F, 8, 6), 10, 0x6F,
		    LSIRC_VALIDATION_FAILED,
		    "trace lsi_check_logpage: logpage length mismatch: expected=12, received=10\n",
		    0 },
		{ "longer than announced", 0x2F, page_of(0x2F, 8, 10), 14, 0x6F,
		    LSIRC_VALIDATION_FAILED,
		    "trace lsi_check_logpage: logpage length mismatch: expected=12, received=14\n",
		    0 },
		{ "nothing transferred for page 0x00", 0x00, {}, 0, 0x40, LSIRC_VALIDATION_FAILED,
		    "trace lsi_check_logpage: logpage length mismatch: expected=4, received=0\n",
		    0 },
		{ "nothing transferred for page 0x2F", 0x2F, {}, 0, 0x6F, LSIRC_VALIDATION_FAILED,
		    "trace lsi_check_logpage: logpage code mismatch: expected=0x2f, received=0x0\n",
		    0 },
		{ "code and length wrong: only the code is reported", 0x2F, page_of(0x31, 8, 2), 6,
		    0x6F, LSIRC_VALIDATION_FAILED,
		    "trace lsi_check_logpage: logpage code mismatch: expected=0x2f, received=0x31\n",
		    0 },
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
		// Armed with 0 so that no allocation fails, while those made during the call are counted
		// for failalloc_live().
		failalloc_arm(0, reinterpret_cast<const void *>(&lsi_fetch_logpage));
		int rc = lsi_fetch_logpage(&lsi, c.page, &hdr, &params, &len);
		failalloc_disarm();
		EXPECT_EQ(rc, c.rc);
		// Fatal, since the next line reads the third byte.
		ASSERT_GE(rec().exec_cdb.size(), 3u);
		EXPECT_EQ(rec().exec_cdb[2], c.cdb_byte2);
		EXPECT_EQ(scsi_standin::leftover(), "") << "the action is freed";
		ASSERT_GE(events.size(), 4u);
		char request[96];
		std::snprintf(request, sizeof request,
		    "trace lsi_issue_log_sense: requesting page_code=0x%x, page_control=1\n",
		    static_cast<unsigned>(c.page));
		EXPECT_EQ(events[0], request) << "the page code is traced unmasked";
		if (c.rc != 0) {
			// The request trace, the command block's trace and dump, the data's trace and dump,
			// then the validation trace; the page heading is not reached after a failed check.
			EXPECT_EQ(events.size(), 6u);
			EXPECT_EQ(events.back(), c.last_trace);
			expect_failed_fetch(hdr, params, len, tracking);
			// The header pointer is still a placeholder here and must not reach the free below.
			continue;
		}
		if (tracking) {
			EXPECT_EQ(failalloc_live(), 1u) << "the log buffer passes to the caller";
		}
		EXPECT_EQ(len, c.len);
		EXPECT_EQ(reinterpret_cast<uint8_t *>(params),
		    reinterpret_cast<uint8_t *>(hdr) + 4);
		// The data dump is made even for the empty page, with length 0.
		EXPECT_TRUE(events.back().starts_with("dump <data:>"));
		EXPECT_EQ(dumped.back(), params);
		EXPECT_EQ(dumped_len.back(), c.len);
		std::free(hdr);
	}
}

// One way the commands after an over-reported first answer can turn out; the first LOG SENSE is
// the same for every row and is added by the test.
struct refetch_case {
	const char *name;
	std::vector<step> steps; // after the first LOG SENSE
	int rc;
	std::vector<unsigned> alloc_lens; // allocation length of each command block
	std::string last_trace;		  // the validation trace, for failures
};

// A transport that reports no residual counts the whole allocation as
// transferred: a page that announces itself shorter is fetched again, its
// header first, then exactly its length, which is checked exactly.
TEST_F(Lsi, WholeAllocationReportedFetchesTheHeaderThenTheAnnouncedLength)
{
	// Copies the 4 header bytes; the page passed in must have at least that many.
	const auto header_of = [](const std::vector<uint8_t> &page) {
		return std::vector<uint8_t>(page.begin(), page.begin() + 4);
	};
	std::vector<uint8_t> too_long = page_of(0x2F, 65528, 0);
	// In the row where the header comes back short, the expected length is 4, not 12: bytes 2 and
	// 3 read as zero, so the first answer's 8 must have been cleared from the buffer before the
	// header was fetched again.
	const refetch_case cases[] = {
		{ "page at its own length",
		    log_sense_steps(header_of(page_2f), 4) +
			log_sense_steps(page_2f, page_2f.size()),
		    0, { 65531, 4, 12 }, "" },
		{ "empty page",
		    log_sense_steps({ 0x2F, 0x00, 0x00, 0x00 }, 4) +
			log_sense_steps({ 0x2F, 0x00, 0x00, 0x00 }, 4),
		    0, { 65531, 4, 4 }, "" },
		{ "the page at its length comes back short",
		    log_sense_steps(header_of(page_2f), 4) + log_sense_steps(page_2f, 10),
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
		{ "the header's command fails",
		    { { .call = op::action_alloc }, { .call = op::get_cdb },
			{ .call = op::exec, .fail = true },
			{ .call = op::errmsg, .message = "timed out" },
			{ .call = op::action_free } },
		    LSIRC_COMMAND_FAILED, { 65531, 4 },
		    "trace lsi_issue_command: libscsi_exec failed: timed out\n" },
		{ "the page's command fails",
		    log_sense_steps(header_of(page_2f), 4) +
			std::vector<step>{ { .call = op::action_alloc }, { .call = op::get_cdb },
			    { .call = op::exec },
			    { .call = op::get_status, .status = SAM4_STATUS_BUSY },
			    { .call = op::errmsg, .message = "no error" },
			    { .call = op::action_free } },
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
		// Only the first 12 bytes are the page; the 0xEE bytes after them must later be gone from
		// the result.
		std::copy(page_2f.begin(), page_2f.end(), whole.begin());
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
		// Bytes 7 and 8 of each command block, high byte first: FF FB gives 65531, 00 04 gives 4
		// and 00 0C gives 12.
		for (const auto &cdb : rec().exec_cdbs)
			alloc_lens.push_back(cdb[7] << 8 | cdb[8]);
		EXPECT_EQ(alloc_lens, c.alloc_lens);
		EXPECT_NE(
		    std::find(events.begin(), events.end(),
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
		EXPECT_EQ(reinterpret_cast<uint8_t *>(params),
		    reinterpret_cast<uint8_t *>(hdr) + 4);
		EXPECT_EQ(rec().alloc_buf, static_cast<void *>(hdr))
		    << "fetched into the same buffer";
		size_t nonzero = 0;
		// The header's 00 08 gives a page length of 8, so for page_2f the search for leftovers
		// starts at byte 12.
		for (size_t i = 4 + page_len; i < log_buffer_len; i++)
			nonzero += bytes[i] != 0;
		EXPECT_EQ(nonzero, 0u) << "the first answer's bytes past the page are gone";
		EXPECT_EQ(events.back(),
		    "dump <data:>" + hex_of(std::vector<uint8_t>(bytes + 4, bytes + 4 + page_len)));
		std::free(hdr);
	}
}

// A fetch that fails before the page is validated: its script, its return code and the events it
// should leave.
struct fetch_failure_case {
	const char *name;
	std::vector<step> steps;
	int rc;
	std::vector<std::string> events; // after the request trace; "%p" marks the buffer
};

TEST_F(Lsi, FetchFailuresFreeEverythingAndLeaveTheOutputs)
{
	// Shared by the rows that get as far as an action; when its allocation fails, no command block
	// is traced.
	const std::vector<std::string> cdb_events = {
		"trace lsi_issue_log_sense: cdb\n",
		"dump - 4D 00 6F 00 00 00 00 FF FB 00",
	};
	// The flags trace prints 0xA0000000 as a signed number, -1610612736. A failed action
	// allocation has no free in its script, while the other rows must free the action they got.
	const fetch_failure_case cases[] = {
		{ "action cannot be allocated", { { .call = op::action_alloc, .fail = true } },
		    LSIRC_NO_MEMORY,
		    { "trace lsi_issue_log_sense: libscsi_action_allocfailed: flags=-1610612736, "
		      "buf=%p, buflen=65531\n" } },
		{ "command fails",
		    { { .call = op::action_alloc }, { .call = op::get_cdb },
			{ .call = op::exec, .fail = true },
			{ .call = op::errmsg, .message = "timed out" },
			{ .call = op::action_free } },
		    LSIRC_COMMAND_FAILED,
		    { cdb_events[0], cdb_events[1],
			"trace lsi_issue_command: libscsi_exec failed: timed out\n" } },
		{ "status not GOOD",
		    { { .call = op::action_alloc }, { .call = op::get_cdb }, { .call = op::exec },
			{ .call = op::get_status, .status = SAM4_STATUS_BUSY },
			{ .call = op::errmsg, .message = "no error" },
			{ .call = op::action_free } },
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
			"trace lsi_issue_log_sense: requesting page_code=0x2f, page_control=1\n"
		};
		// Taken by value because the marker is replaced in the copy.
		for (std::string e : c.events) {
			if (auto at = e.find("%p"); at != std::string::npos) {
				char ptr[32];
				std::snprintf(ptr, sizeof ptr, "%p", rec().alloc_buf);
				e.replace(at, 2, ptr);
			}
			want.push_back(e);
		}
		EXPECT_EQ(events, want);
	}
}

} // namespace
