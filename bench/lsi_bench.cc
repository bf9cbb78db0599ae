// SPDX-License-Identifier: MIT
// The SCSI interface layer: a log page fetched through it.
#include "bench.h"

#include "libscsi.h"
#include "libssd_lsi.h"

#include <cstdlib>

namespace ssd_bench {
namespace {

// ---- lsi_fetch_logpage ----

void fetch_logpage_library(benchmark::State &state)
{
	lsi_data_t lsi{};
	if (lsi_scsi_init(&lsi, drive) != 0) {
		state.SkipWithError("cannot open the drive");
		return;
	}
	for (auto _ : state) {
		lsi_log_header_t *hdr = nullptr;
		struct lsi_log_parameter_header *params = nullptr;
		size_t len = 0;
		if (lsi_fetch_logpage(&lsi, 0x11, &hdr, &params, &len) != 0) {
			state.SkipWithError("lsi_fetch_logpage failed");
			break;
		}
		benchmark::DoNotOptimize(params);
		std::free(hdr);
	}
	lsi_scsi_fini(&lsi);
}

// A libscsi handle and target on the drive for the length of a benchmark.
class scsi_session {
public:
	scsi_session()
	{
		libscsi_errno_t err = LIBSCSI_ENONE;
		hdl_ = libscsi_init(LIBSCSI_VERSION, &err);
		if (hdl_ != nullptr)
			tp_ = libscsi_open(hdl_, nullptr, drive);
	}
	~scsi_session()
	{
		if (tp_ != nullptr)
			libscsi_close(hdl_, tp_);
		if (hdl_ != nullptr)
			libscsi_fini(hdl_);
	}
	scsi_session(const scsi_session &) = delete;
	scsi_session &operator=(const scsi_session &) = delete;
	libscsi_hdl_t *hdl() const { return hdl_; }
	libscsi_target_t *target() const { return tp_; }

private:
	libscsi_hdl_t *hdl_ = nullptr;
	libscsi_target_t *tp_ = nullptr;
};

libscsi_action_t *log_sense_action(libscsi_hdl_t *hdl, uint8_t page, void *buf)
{
	libscsi_action_t *ap = libscsi_action_alloc(hdl, log_sense,
	    LIBSCSI_AF_READ | LIBSCSI_AF_SILENT, buf, log_buffer_len);
	if (ap == nullptr)
		return nullptr;
	uint8_t *cdb = libscsi_action_get_cdb(ap);
	cdb[2] = static_cast<uint8_t>(0x40 | page); // cumulative values
	cdb[7] = static_cast<uint8_t>(log_buffer_len >> 8);
	cdb[8] = static_cast<uint8_t>(log_buffer_len);
	return ap;
}

// The same LOG SENSE executed bare, into one buffer reused by every call.
void fetch_logpage_floor(benchmark::State &state)
{
	const scsi_session s;
	static unsigned char buf[log_buffer_len];
	libscsi_action_t *ap = s.target() != nullptr ? log_sense_action(s.hdl(), 0x11, buf)
						     : nullptr;
	if (ap == nullptr) {
		state.SkipWithError("cannot open the drive");
		return;
	}
	for (auto _ : state) {
		size_t len = 0;
		if (libscsi_exec(ap, s.target()) != 0 ||
		    libscsi_action_get_status(ap) != SAM4_STATUS_GOOD ||
		    libscsi_action_get_buffer(ap, nullptr, nullptr, &len) != 0) {
			state.SkipWithError("LOG SENSE failed");
			break;
		}
		benchmark::DoNotOptimize(len);
	}
	libscsi_action_free(ap);
}

// The same, with what the layer's interface adds: a new zero-filled buffer
// that the caller frees, and an action per call.
void fetch_logpage_floor_zeroed(benchmark::State &state)
{
	const scsi_session s;
	if (s.target() == nullptr) {
		state.SkipWithError("cannot open the drive");
		return;
	}
	for (auto _ : state) {
		void *buf = std::calloc(1, log_buffer_len);
		libscsi_action_t *ap = buf != nullptr ? log_sense_action(s.hdl(), 0x11, buf)
						      : nullptr;
		size_t len = 0;
		if (ap == nullptr || libscsi_exec(ap, s.target()) != 0 ||
		    libscsi_action_get_buffer(ap, nullptr, nullptr, &len) != 0) {
			libscsi_action_free(ap);
			std::free(buf);
			state.SkipWithError("LOG SENSE failed");
			break;
		}
		libscsi_action_free(ap);
		benchmark::DoNotOptimize(buf);
		std::free(buf);
	}
}

} // namespace

void register_lsi_pairs()
{
	add_pair("fetch_logpage", fetch_logpage_library, fetch_logpage_floor);
	add_floor("fetch_logpage", "zeroed-buffer", fetch_logpage_floor_zeroed);
}

} // namespace ssd_bench
