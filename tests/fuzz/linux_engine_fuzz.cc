// SPDX-License-Identifier: MIT
// Fuzzes what the Linux engine makes of a command's results, and what the
// layer's log-page fetch makes of the page that arrives. libscsi's objects
// run against the sg_pt stand-in, which reports a status, a residual, a
// sense length and data drawn from the input. Checked: the engine's
// transferred and sense lengths are the clamped values and stay inside the
// buffers; the fetch succeeds exactly when the command completed GOOD and
// the page's code and length agree with what arrived (after fetching it
// again at its own length when the whole allocation was reported), and
// hands back those bytes.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "libscsi.h"
#include "libssd_lsi.h"
#include "sg_pt_standin.h"

namespace {

constexpr size_t log_buffer_len = LSI_LOG_BUFFER_LEN;
constexpr size_t sense_room = 252;

struct input {
	const uint8_t *p;
	size_t n;
	uint8_t byte() { return n > 0 ? (n--, *p++) : 0; }
};

lsi_data_t *context()
{
	static lsi_data_t lsi{};
	static bool ready = false;
	if (!ready) {
		if (lsi_scsi_init(&lsi, "/dev/null") != 0)
			std::abort();
		ready = true;
	}
	return &lsi;
}

// What the engine reports for a buffer of @len bytes.
size_t transferred_for(int resid, size_t len)
{
	if (resid <= 0)
		return len;
	return static_cast<size_t>(resid) >= len ? 0 : len - static_cast<size_t>(resid);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	input in{ data, size };
	uint8_t page = in.byte() & 0x3F;
	const uint8_t mode = in.byte();
	const int status = in.byte();
	const unsigned value = static_cast<unsigned>(in.byte()) << 8 | in.byte();
	const int8_t reported_sense = static_cast<int8_t>(in.byte());
	const size_t nsense = in.byte();

	static const int do_results[] = { SCSI_PT_DO_START_OK, SCSI_PT_DO_START_OK,
		SCSI_PT_DO_TIMEOUT, SCSI_PT_DO_BAD_PARAMS, SCSI_PT_DO_NOT_SUPPORTED, -5, 99 };
	sg_pt_standin::outcome o;
	o.do_result = do_results[(mode & 0x07) % 7];
	o.category = (mode >> 3 & 0x07) % 5; // GOOD .. OS_ERR
	o.os_err = 5;
	o.status = status;
	o.sense.assign(in.p, in.p + std::min(nsense, in.n));
	in.p += o.sense.size();
	in.n -= o.sense.size();
	o.sense_len = reported_sense;
	o.data_in.assign(in.p, in.p + in.n);
	// Either a raw residual (negative too), or one that makes the transfer
	// the page's own length give or take a little, so that pages that pass
	// the check and pages just off it both come often; likewise the page
	// asked for is either drawn or the one that arrives.
	if ((mode & 0x40) == 0) {
		o.resid = static_cast<int16_t>(value) * 2;
	} else {
		size_t len = o.data_in.size() >= 4 ? (o.data_in[2] << 8 | o.data_in[3]) + 4u : 0;
		o.resid = static_cast<int>(log_buffer_len) - static_cast<int>(len) -
		    static_cast<int8_t>(value & 0xFF) / 64;
	}
	if ((mode & 0x80) != 0 && !o.data_in.empty())
		page = o.data_in[0] & 0x3F;
	sg_pt_standin::set(o);

	const bool completes = o.do_result == SCSI_PT_DO_START_OK &&
	    o.category != SCSI_PT_RESULT_TRANSPORT_ERR && o.category != SCSI_PT_RESULT_OS_ERR &&
	    status <= 0x7F;
	const size_t sense_reported = reported_sense >= 0 ? static_cast<size_t>(reported_sense)
							  : o.sense.size();
	const size_t expect_transferred = transferred_for(o.resid, log_buffer_len);

	// The engine through libscsi, keeping the sense data.
	lsi_data_t *lsi = context();
	std::vector<uint8_t> buf(log_buffer_len);
	libscsi_action_t *ap = libscsi_action_alloc(lsi->lsid_hdl, 0x4D,
	    LIBSCSI_AF_READ | LIBSCSI_AF_RQSENSE, buf.data(), buf.size());
	if (ap == nullptr)
		std::abort();
	const bool ran = libscsi_exec(ap, lsi->lsid_target) == 0;
	if (ran != completes)
		std::abort();
	if (ran) {
		uint8_t *b, *s;
		size_t bsize, blen, ssize, slen;
		if (libscsi_action_get_buffer(ap, &b, &bsize, &blen) != 0 ||
		    libscsi_action_get_sense(ap, &s, &ssize, &slen) != 0)
			std::abort();
		if (static_cast<int>(libscsi_action_get_status(ap)) != status)
			std::abort();
		if (blen != expect_transferred || slen != std::min(sense_reported, sense_room) ||
		    slen > ssize)
			std::abort();
	}
	if (std::memchr(libscsi_errmsg(lsi->lsid_hdl), '\0', 512) == nullptr)
		std::abort();
	libscsi_action_free(ap);

	// The layer's fetch of the page: the buffer is zero-filled, then the
	// device's bytes arrive at its start.
	std::vector<uint8_t> arrived(log_buffer_len, 0);
	if (!o.data_in.empty())
		std::memcpy(arrived.data(), o.data_in.data(),
		    std::min(o.data_in.size(), arrived.size()));
	const size_t page_len = static_cast<size_t>(arrived[2]) << 8 | arrived[3];
	const bool good = completes && status == 0;
	// Every command gets the same outcome: when that reports the whole
	// allocation, the page that announces itself shorter is fetched again
	// at its own length, which is then reported whole too.
	const bool refetched = expect_transferred == log_buffer_len &&
	    page_len + 4 < log_buffer_len;
	const bool valid = good && (arrived[0] & 0x3F) == page &&
	    (expect_transferred == page_len + 4 || refetched);

	lsi_log_header_t *hdr = nullptr;
	struct lsi_log_parameter_header *params = nullptr;
	size_t len = 0;
	int rc = lsi_fetch_logpage(lsi, page, &hdr, &params, &len);
	if (valid) {
		if (rc != 0 || hdr == nullptr || len != page_len ||
		    reinterpret_cast<uint8_t *>(params) != reinterpret_cast<uint8_t *>(hdr) + 4 ||
		    std::memcmp(hdr, arrived.data(), page_len + 4) != 0)
			std::abort();
		std::free(hdr);
	} else if (rc != (good ? LSIRC_VALIDATION_FAILED : LSIRC_COMMAND_FAILED) ||
	    hdr != nullptr) {
		std::abort();
	}
	return 0;
}
