// SPDX-License-Identifier: MIT
// The SCSI interface layer: a plug-in's SCSI context, command execution,
// LOG SENSE and log-page retrieval, and the layer's messages.
#include <array>
#include <cstdint>
#include <cstring>

#include "ssd_impl.h"

namespace {

// Carries SCSI commands from a plug-in's context to libscsi and brings checked log pages back.
// lsi_scsi_init fills the context's handle and target, which the command functions then use
// without testing them, and lsi_scsi_fini releases both. A page fetch allocates a buffer, builds
// the LOG SENSE block, executes it and compares the answer's code and length before the caller
// gets the memory. Failures travel up as LSIRC codes, whose texts stand in this table. The two
// trace hooks in the context may be null, which silences them.
constexpr std::array<const char *, 5> lsi_messages = {
	"memory allocation failure",
	"initialization of libscsi failed",
	"failed opening libscsi target",
	"error issuing libscsi command",
	"data returned from device differed from expectations",
};

constexpr uint8_t log_sense_opcode = 0x4D;
constexpr size_t log_sense_cdb_len = 10;

// C callers may pass any int as a boolean_t, which C++ must not load as the
// enum; the argument is read as raw bits.
bool is_set(boolean_t value)
{
	// The copy below reads sizeof raw bytes out of the argument, so the two sizes have to agree.
	static_assert(sizeof(boolean_t) == sizeof(unsigned int));
	unsigned int raw;
	std::memcpy(&raw, &value, sizeof raw);
	return raw != 0;
}

void lsi_dprintf(lsi_data_t *lsi, const char *fmt, ...) SSD_PRINTF(2, 3);

void lsi_dprintf(lsi_data_t *lsi, const char *fmt, ...)
{
	// A null hook drops the message, but the caller's arguments, such as libscsi_errmsg(hdl), have
	// been evaluated by then.
	lsi_dprintf_f *hook = lsi->lsid_dprintf;
	if (hook == nullptr)
		return;
	va_list ap;
	va_start(ap, fmt);
	hook(fmt, ap);
	va_end(ap);
}

void lsi_ddump(lsi_data_t *lsi, const char *label, const void *buf, size_t len)
{
	lsi_ddump_f *hook = lsi->lsid_ddump;
	if (hook == nullptr)
		return;
	hook(label, buf, len);
}

int command_failed(lsi_data_t *lsi, libscsi_hdl_t *hdl, const char *step)
{
	lsi_dprintf(lsi, "%s: %s %s\n", "lsi_issue_command", step, libscsi_errmsg(hdl));
	return LSIRC_COMMAND_FAILED;
}

int lsi_issue_log_sense(lsi_data_t *lsi, uint_t page, spc3_log_page_control_t pc, caddr_t buf,
    size_t buflen, size_t *lenp, boolean_t want_sense, void *sensep, size_t *senselenp)
{
	uint32_t flags = LIBSCSI_AF_READ | LIBSCSI_AF_SILENT;
	// The same want_sense goes on to lsi_issue_command, which fetches the sense data only when it
	// is set.
	if (is_set(want_sense))
		flags |= LIBSCSI_AF_RQSENSE;
	lsi_dprintf(lsi, "%s: requesting page_code=0x%x, page_control=%u\n", "lsi_issue_log_sense",
	    page, static_cast<unsigned>(pc));

	libscsi_action_t *ap = libscsi_action_alloc(lsi->lsid_hdl, log_sense_opcode, flags, buf,
	    buflen);
	if (ap == nullptr) {
		lsi_dprintf(lsi, "%s: libscsi_action_allocfailed: flags=%d, buf=%p, buflen=%u\n",
		    "lsi_issue_log_sense", static_cast<int>(flags), static_cast<void *>(buf),
		    static_cast<unsigned>(buflen));
		return LSIRC_NO_MEMORY;
	}

	uint8_t *cdb = libscsi_action_get_cdb(ap);
	// Page control takes the top two bits and the page code the low six: control 1 with page 0x0D
	// gives 0x40 | 0x0D = 0x4D. The masks keep a larger page number from spilling into the control
	// bits.
	cdb[2] = static_cast<uint8_t>(((static_cast<unsigned>(pc) & 0x3) << 6) | (page & 0x3F));
	// Only the low 16 bits of the length fit the allocation-length field.
	cdb[7] = static_cast<uint8_t>(buflen >> 8);
	cdb[8] = static_cast<uint8_t>(buflen);
	lsi_dprintf(lsi, "%s: cdb\n", "lsi_issue_log_sense");
	lsi_ddump(lsi, nullptr, cdb, log_sense_cdb_len);

	int rc = lsi_issue_command(lsi, ap, buf, buflen, lenp, want_sense, sensep, senselenp);
	// The result is held in rc so that the action is freed after success and failure alike.
	libscsi_action_free(ap);
	return rc;
}

// A transport that reports no residual (a MegaRAID controller's
// pass-through, many USB bridges) counts every transfer as the whole
// allocation, so a page of the code asked for that announces itself shorter
// fails the exact length test without being wrong. Such a page is fetched
// again: its header, then exactly the length the header announces, whose
// transfer is checked exactly. A transport that reports its residual never
// gets here with a correct page.
bool whole_allocation_reported(const lsi_log_header_t *page, uchar_t code, size_t len)
{
	return len == LSI_LOG_BUFFER_LEN && lsi_log_page_code(page) == code &&
	    lsi_log_page_length(page) + LSI_LOG_HEADER_LEN < LSI_LOG_BUFFER_LEN;
}

int lsi_check_logpage(lsi_data_t *lsi, lsi_log_header_t *page, uchar_t code, size_t len)
{
	unsigned received = lsi_log_page_code(page);
	if (received != code) {
		lsi_dprintf(lsi, "%s: %s: expected=0x%x, received=0x%x\n", "lsi_check_logpage",
		    "logpage code mismatch", static_cast<unsigned>(code), received);
		return LSIRC_VALIDATION_FAILED;
	}
	size_t expected = lsi_log_page_length(page) + LSI_LOG_HEADER_LEN;
	if (len != expected) {
		lsi_dprintf(lsi, "%s: %s: expected=%u, received=%u\n", "lsi_check_logpage",
		    "logpage length mismatch", static_cast<unsigned>(expected),
		    static_cast<unsigned>(len));
		return LSIRC_VALIDATION_FAILED;
	}
	return 0;
}

} // namespace

const char *lsi_errmsg(int code)
{
	// The distance from LSIRC_NO_MEMORY is the table index, so the messages must stay in the order
	// of the codes.
	if (code >= LSIRC_NO_MEMORY && code <= LSIRC_VALIDATION_FAILED)
		return lsi_messages[static_cast<size_t>(code - LSIRC_NO_MEMORY)];
	return "unknown error";
}

// Hooks set before lsi_scsi_init also receive its failure messages.
void lsi_set_debug_funcs(lsi_data_t *lsi, lsi_dprintf_f *dprintf_hook, lsi_ddump_f *ddump_hook)
{
	lsi->lsid_dprintf = dprintf_hook;
	lsi->lsid_ddump = ddump_hook;
}

int lsi_scsi_init(lsi_data_t *lsi, const char *path)
{
	libscsi_errno_t err = LIBSCSI_ENONE;
	lsi->lsid_hdl = libscsi_init(LIBSCSI_VERSION, &err);
	if (lsi->lsid_hdl == nullptr) {
		lsi_dprintf(lsi, "%s: libscsi_init_failure: %d\n", "lsi_scsi_init",
		    static_cast<int>(err));
		return LSIRC_INIT_FAILED;
	}
	lsi->lsid_target = libscsi_open(lsi->lsid_hdl, nullptr, path);
	if (lsi->lsid_target == nullptr) {
		libscsi_fini(lsi->lsid_hdl);
		// The handle is already released, so clearing it keeps a later lsi_scsi_fini from
		// releasing it again.
		lsi->lsid_hdl = nullptr;
		lsi_dprintf(lsi, "%s: Error opening libscsi target: %s\n", "lsi_scsi_init",
		    path != nullptr ? path : "(null)");
		return LSIRC_TARGET_OPEN_FAILED;
	}
	return 0;
}

void lsi_scsi_fini(lsi_data_t *lsi)
{
	if (lsi == nullptr)
		return;
	// Closing the target takes the handle, so the target goes first. Neither field is cleared, so
	// this runs once for each successful init.
	if (lsi->lsid_target != nullptr)
		libscsi_close(lsi->lsid_hdl, lsi->lsid_target);
	if (lsi->lsid_hdl != nullptr)
		libscsi_fini(lsi->lsid_hdl);
}

// The action stays the caller's on every path. @lenp must not be null, and @buf is read here only
// for the trace.
int lsi_issue_command(lsi_data_t *lsi, libscsi_action_t *ap, caddr_t buf, size_t buflen,
    size_t *lenp, boolean_t want_sense, void *sensep, size_t *senselenp)
{
	(void)buflen;
	libscsi_hdl_t *hdl = lsi->lsid_hdl;

	if (libscsi_exec(ap, lsi->lsid_target) != 0)
		return command_failed(lsi, hdl, "libscsi_exec failed:");
	// A command can be delivered and still be rejected by the device; any status but GOOD ends the
	// call before the sense data is looked at.
	if (libscsi_action_get_status(ap) != SAM4_STATUS_GOOD)
		return command_failed(lsi, hdl, "libscsi_action_get_status failed:");
	uint8_t *data;
	size_t size;
	if (libscsi_action_get_buffer(ap, &data, &size, lenp) != 0)
		return command_failed(lsi, hdl, "libscsi_action_get_buffer failed:");
	lsi_dprintf(lsi, "%s: returned data buffer\n", "lsi_issue_command");
	lsi_ddump(lsi, nullptr, buf, *lenp);

	if (!is_set(want_sense))
		return 0;
	// With want_sense set, @sensep must be the address of a uint8_t pointer and @senselenp must
	// not be null, as both are dereferenced below.
	auto **sense = static_cast<uint8_t **>(sensep);
	if (libscsi_action_get_sense(ap, sense, nullptr, senselenp) != 0)
		return command_failed(lsi, hdl, "libscsi_action_get_sense failed:");
	lsi_dprintf(lsi, "%s: sense data\n", "lsi_issue_command");
	lsi_ddump(lsi, nullptr, *sense, *senselenp);
	return 0;
}

int lsi_fetch_logpage(lsi_data_t *lsi, uchar_t page, lsi_log_header_t **hdrp,
    struct lsi_log_parameter_header **paramsp, size_t *lenp)
{
	libssd::c_ptr<uint8_t> buf(static_cast<uint8_t *>(std::calloc(1, LSI_LOG_BUFFER_LEN)));
	if (buf == nullptr)
		return LSIRC_NO_MEMORY;
	auto *header = reinterpret_cast<lsi_log_header_t *>(buf.get());

	size_t transferred = 0;
	auto fetch = [&](size_t len) {
		return lsi_issue_log_sense(lsi, page, SPC3_LOG_PC_CUR_CUMULATIVE,
		    reinterpret_cast<caddr_t>(buf.get()), len, &transferred, B_FALSE, nullptr,
		    nullptr);
	};
	int rc = fetch(LSI_LOG_BUFFER_LEN);
	if (rc != 0)
		return rc;
	if (whole_allocation_reported(header, page, transferred)) {
		lsi_dprintf(lsi,
		    "%s: page 0x%x: the whole allocation was reported transferred; "
		    "fetching its header, then the length it announces\n",
		    "lsi_fetch_logpage", static_cast<unsigned>(page));
		// Bytes that the device does not write read as zero, as after
		// a single fetch.
		std::memset(buf.get(), 0, LSI_LOG_BUFFER_LEN);
		if ((rc = fetch(LSI_LOG_HEADER_LEN)) != 0)
			return rc;
		const size_t announced = lsi_log_page_length(header) + LSI_LOG_HEADER_LEN;
		// A header that now differs is left to the check below.
		if (transferred == LSI_LOG_HEADER_LEN && lsi_log_page_code(header) == page &&
		    announced <= LSI_LOG_BUFFER_LEN && (rc = fetch(announced)) != 0)
			return rc;
	}
	rc = lsi_check_logpage(lsi, header, page, transferred);
	if (rc != 0)
		return rc;

	size_t len = lsi_log_page_length(header);
	auto *params = reinterpret_cast<struct lsi_log_parameter_header *>(
	    buf.get() + LSI_LOG_HEADER_LEN);
	*lenp = len;
	*hdrp = reinterpret_cast<lsi_log_header_t *>(buf.release());
	*paramsp = params;

	lsi_dprintf(lsi, "\n%s: Log sense page 0x%x:\n", "lsi_fetch_logpage",
	    static_cast<unsigned>(page));
	lsi_ddump(lsi, "header:", header, LSI_LOG_HEADER_LEN);
	lsi_ddump(lsi, "data:", params, len);
	return 0;
}
