// SPDX-License-Identifier: MIT
// Benchmarks of libssd through its public interface, each beside its floor:
// the least work that does the same job, written bare. A pair is registered
// as "NAME/library" and "NAME/floor" (further floors "NAME/floor-WHAT");
// bench/run prints their ratios.

// libnvpair's include path replaces <assert.h> with libspl's, which declares
// its failure function without C linkage; declared first with C linkage, the
// assert()s in the benchmark library's headers link against libnvpair.
extern "C" void libspl_assertf(const char *file, const char *func, int line, const char *format,
    ...);

#include "libscsi.h"
#include "libssd.h"
#include "libssd_lsi.h"
#include "nvme_translate.h"
#include "plugin_paths.h"
#include "t10_ata.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>

extern "C" void bench_empty_trace(const char *fmt, ...);

namespace {

// The drive every benchmark talks to, and what INQUIRY reports for it.
constexpr const char *drive = SSD_BENCH_DRIVE;
constexpr const char *drive_vendor = "NONAME  ";
constexpr const char *drive_product = "STD SSD 960G    ";
constexpr unsigned drive_percent = 3;
// Its page 0x11 as the drive returns it.
constexpr unsigned char ssd_media_page[] = { 0x11, 0x00, 0x00, 0x08, 0x00, 0x01, 0x03, 0x04,
	0x00, 0x00, 0x00, 0x03 };

constexpr uint8_t log_sense = 0x4D;
constexpr size_t log_buffer_len = LSI_LOG_BUFFER_LEN; // the layer's fetch buffer
// The Supported Log Pages page of the drive: pages 0x00, 0x0D and 0x11.
constexpr unsigned char supported_pages[] = { 0x00, 0x00, 0x00, 0x03, 0x00, 0x0D, 0x11 };

// Standard output goes to /dev/null while it lives.
class stdout_to_null {
public:
	stdout_to_null()
	{
		std::fflush(stdout);
		saved_ = dup(STDOUT_FILENO);
		int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
		ok_ = saved_ >= 0 && null >= 0 && dup2(null, STDOUT_FILENO) >= 0;
		if (null >= 0)
			close(null);
	}
	~stdout_to_null()
	{
		std::fflush(stdout);
		if (saved_ >= 0) {
			dup2(saved_, STDOUT_FILENO);
			close(saved_);
		}
	}
	stdout_to_null(const stdout_to_null &) = delete;
	stdout_to_null &operator=(const stdout_to_null &) = delete;
	bool ok() const { return ok_; }

private:
	int saved_ = -1;
	bool ok_ = false;
};

// A fetch as the interface makes it: a new zero-filled buffer holding the
// page, freed by the plug-in.
bool fetch_floor(const unsigned char *page, size_t len)
{
	auto *buf = static_cast<unsigned char *>(std::calloc(1, log_buffer_len));
	if (buf == nullptr)
		return false;
	std::memcpy(buf, page, len);
	benchmark::DoNotOptimize(buf);
	std::free(buf);
	return true;
}

// What the interface makes every query do: a zero-filled fetch buffer that
// the plug-in frees, and a name-value list from the plug-in to the host.
bool query_floor()
{
	auto *buf = static_cast<unsigned char *>(std::calloc(1, log_buffer_len));
	nvlist_t *nvl = nullptr;
	if (buf == nullptr || nvlist_alloc(&nvl, NV_UNIQUE_NAME, 0) != 0) {
		std::free(buf);
		return false;
	}
	std::memcpy(buf, ssd_media_page, sizeof ssd_media_page);
	benchmark::DoNotOptimize(buf);
	(void)nvlist_add_int32(nvl, SSD_ENDURANCE, buf[sizeof ssd_media_page - 1]);
	std::free(buf);
	int32_t value = 0;
	(void)nvlist_lookup_int32(nvl, SSD_ENDURANCE, &value);
	nvlist_free(nvl);
	benchmark::DoNotOptimize(value);
	return true;
}

// ---- open -> endurance -> close through t10.so ----

void open_endurance_close_library(benchmark::State &state)
{
	for (auto _ : state) {
		int err = 0;
		void *hdl = ssd_open(drive_vendor, drive_product, drive, &err);
		uint_t percent = 0;
		int rc = hdl != nullptr ? ssd_get_endurance(hdl, &percent) : err;
		ssd_close(hdl);
		if (rc != 0 || percent != drive_percent) {
			state.SkipWithError("no endurance answer: is t10.so in the plug-in directory?");
			break;
		}
	}
}

// The system work of the same open, query and close: the plug-in lookups,
// loading and unloading t10.so, and the engine's stat and read of the
// description; and the buffers the interface requires: the open's fetch of
// the Supported Log Pages page and the query's fetch and answer list.
void open_endurance_close_floor(benchmark::State &state)
{
	const plugin_paths paths(drive_vendor, drive_product);
	char text[4096];
	for (auto _ : state) {
		struct stat st;
		(void)stat(paths.vendor.c_str(), &st);
		(void)stat(paths.product.c_str(), &st);
		(void)stat(paths.generic.c_str(), &st);
		void *lib = dlopen(paths.generic.c_str(), RTLD_LAZY | RTLD_LOCAL);
		if (lib == nullptr || dlsym(lib, "ssd_initialize") == nullptr) {
			state.SkipWithError("cannot load t10.so from the plug-in directory");
			if (lib != nullptr)
				dlclose(lib);
			break;
		}
		(void)stat(drive, &st);
		int fd = open(drive, O_RDONLY | O_CLOEXEC);
		(void)fstat(fd, &st);
		ssize_t n = read(fd, text, sizeof text);
		close(fd);
		benchmark::DoNotOptimize(n);
		if (!fetch_floor(supported_pages, sizeof supported_pages) || !query_floor()) {
			state.SkipWithError("out of memory");
			dlclose(lib);
			break;
		}
		benchmark::DoNotOptimize(dlsym(lib, "ssd_finalize"));
		dlclose(lib);
	}
}

// ---- endurance query on an open handle ----

void endurance_query_library(benchmark::State &state)
{
	int err = 0;
	void *hdl = ssd_open(drive_vendor, drive_product, drive, &err);
	if (hdl == nullptr) {
		state.SkipWithError("cannot open the drive: is t10.so in the plug-in directory?");
		return;
	}
	for (auto _ : state) {
		uint_t percent = 0;
		if (ssd_get_endurance(hdl, &percent) != 0) {
			state.SkipWithError("ssd_get_endurance failed");
			break;
		}
		benchmark::DoNotOptimize(percent);
	}
	ssd_close(hdl);
}

void endurance_query_floor(benchmark::State &state)
{
	for (auto _ : state) {
		if (!query_floor()) {
			state.SkipWithError("out of memory");
			break;
		}
	}
}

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
	libscsi_action_t *ap = libscsi_action_alloc(hdl, log_sense, LIBSCSI_AF_READ | LIBSCSI_AF_SILENT,
	    buf, log_buffer_len);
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
		libscsi_action_t *ap = buf != nullptr ? log_sense_action(s.hdl(), 0x11, buf) : nullptr;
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

// ---- a trace with the switch off ----

void trace_off_library(benchmark::State &state)
{
	ssd_set_debug(B_FALSE);
	for (auto _ : state)
		ssd_dprintf("%s: %s\n", "bench", "trace");
}

void trace_off_floor(benchmark::State &state)
{
	for (auto _ : state)
		bench_empty_trace("%s: %s\n", "bench", "trace");
}

// ---- dispatch ----

int answer_nothing(void *, nvlist_t *, nvlist_t **outp)
{
	*outp = nullptr;
	return 0;
}

std::string method_name(int i)
{
	return "method-" + std::to_string(i);
}

// Dispatch on a handle holding n methods. The registry searches newest
// first, so asking for the oldest name walks the whole list.
void dispatch_library(benchmark::State &state, int n)
{
	ssd_t hdl{};
	for (int i = 0; i < n; i++)
		if (ssd_method_register(&hdl, method_name(i).c_str(), nullptr, "answer",
			DATA_TYPE_INT32, answer_nothing) != 0) {
			state.SkipWithError("ssd_method_register failed");
			ssd_method_free_all(&hdl);
			return;
		}
	nvlist_t *out = nullptr;
	for (auto _ : state) {
		int rc = ssd_method_execute(&hdl, "method-0", &out);
		benchmark::DoNotOptimize(rc);
	}
	ssd_method_free_all(&hdl);
}

// The same walk over a bare list of names and functions.
void dispatch_floor(benchmark::State &state, int n)
{
	struct record {
		char *name; // strdup'd, as the registry's copies are
		ssd_method_f *fn;
		nvlist_t *inputs;
		const record *next;
	};
	record records[8];
	const record *head = nullptr;
	for (int i = 0; i < n && i < 8; i++) {
		records[i] = record{ strdup(method_name(i).c_str()), answer_nothing, nullptr, head };
		if (records[i].name == nullptr) {
			state.SkipWithError("out of memory");
			n = i;
			break;
		}
		head = &records[i];
	}
	void *priv = nullptr;
	nvlist_t *out = nullptr;
	// Opaque to the compiler, as the name a caller passes the library is:
	// a known constant would let it inline the comparison.
	const char *wanted = "method-0";
	for (auto _ : state) {
		benchmark::DoNotOptimize(head);
		benchmark::DoNotOptimize(wanted);
		int rc = SSDRC_PLUGIN_METH_NOT_FOUND;
		for (const record *r = head; r != nullptr; r = r->next)
			if (std::strcmp(r->name, wanted) == 0) {
				rc = r->fn(priv, r->inputs, &out);
				break;
			}
		benchmark::DoNotOptimize(rc);
	}
	for (int i = 0; i < n && i < 8; i++)
		std::free(records[i].name);
}

// ---- the hex dump ----

void dump_fill(unsigned char *buf, size_t len)
{
	for (size_t i = 0; i < len; i++)
		buf[i] = static_cast<unsigned char>(i * 7);
}

constexpr size_t dump_len = 512;

// A 512-byte buffer dumped with the switch on, into /dev/null.
void dump_library(benchmark::State &state)
{
	unsigned char buf[dump_len];
	dump_fill(buf, sizeof buf);
	const stdout_to_null quiet;
	if (!quiet.ok()) {
		state.SkipWithError("cannot redirect standard output");
		return;
	}
	ssd_set_debug(B_TRUE);
	for (auto _ : state)
		ssd_dump("data:", buf, sizeof buf);
	ssd_set_debug(B_FALSE);
	state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(sizeof buf));
}

// The same lines from a table-driven formatter, written with fwrite.
void dump_floor(benchmark::State &state)
{
	static constexpr char hex[] = "0123456789ABCDEF";
	static constexpr char lower[] = "0123456789abcdef";
	unsigned char buf[dump_len];
	dump_fill(buf, sizeof buf);
	const stdout_to_null quiet;
	if (!quiet.ok()) {
		state.SkipWithError("cannot redirect standard output");
		return;
	}
	for (auto _ : state) {
		std::fwrite("data:\n", 1, 6, stdout);
		for (size_t off = 0; off < sizeof buf; off += 16) {
			char line[96];
			char *p = line;
			*p++ = '0';
			*p++ = 'x';
			for (int d = 7; d >= 0; d--)
				*p++ = lower[(off >> (4 * d)) & 0xF];
			*p++ = ' ';
			const unsigned char *b = buf + off;
			for (size_t i = 0; i < 16; i++) {
				*p++ = hex[b[i] >> 4];
				*p++ = hex[b[i] & 0xF];
				*p++ = i == 7 ? '-' : ' ';
			}
			*p++ = ' ';
			for (size_t i = 0; i < 16; i++)
				*p++ = std::isprint(b[i]) ? static_cast<char>(b[i]) : '.';
			*p++ = '\n';
			std::fwrite(line, 1, static_cast<size_t>(p - line), stdout);
		}
	}
	state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(sizeof buf));
}

// ---- the NVMe translation ----

// What an NVMe controller's Identify Controller data and SMART log give the
// translation: a model, a firmware revision, 3 % used.
struct nvme_controller {
	libscsi::nvme_identity id{};
	uint8_t smart[libscsi::nvme_smart_log_len] = {};
	nvme_controller()
	{
		uint8_t raw[libscsi::nvme_id_ctrl_len] = {};
		std::memcpy(raw + 4, "BENCH0001           ", 20);
		std::memcpy(raw + 24, "NONAME NVMe 960G                        ", 40);
		std::memcpy(raw + 64, "1.0.0   ", 8);
		libscsi::nvme_identity_from(raw, sizeof raw, &id);
		smart[1] = 0x43; // 323 K
		smart[2] = 0x01;
		smart[5] = drive_percent;
	}
};

constexpr uint8_t nvme_inquiry_cdb[6] = { 0x12, 0, 0, 0, 0xFF, 0 };
constexpr uint8_t nvme_log_sense_cdb[10] = { log_sense, 0, 0x40 | 0x11, 0, 0, 0, 0,
	0xFF, 0xFB, 0 };

// The engine's two steps for a command: whether it needs the SMART log,
// then the translation into the caller's buffer.
size_t nvme_answer(const nvme_controller &c, const uint8_t *cdb, size_t cdblen, uint8_t *buf,
    size_t buflen)
{
	libscsi::scsi_reply r;
	const uint8_t *smart = libscsi::nvme_needs_smart_log(cdb, cdblen) ? c.smart : nullptr;
	libscsi::nvme_translate(&c.id, smart, cdb, cdblen, buf, buflen, &r);
	return r.status == 0 ? r.transferred : 0;
}

// A standard INQUIRY and a LOG SENSE of page 0x11, translated.
void nvme_translate_library(benchmark::State &state)
{
	const nvme_controller c;
	uint8_t inq[255], page[255];
	for (auto _ : state) {
		size_t n = nvme_answer(c, nvme_inquiry_cdb, sizeof nvme_inquiry_cdb, inq, sizeof inq);
		n += nvme_answer(c, nvme_log_sense_cdb, sizeof nvme_log_sense_cdb, page, sizeof page);
		benchmark::DoNotOptimize(inq);
		benchmark::DoNotOptimize(page);
		benchmark::DoNotOptimize(n);
	}
	// The floor copies these bytes: they must be what the translation wrote.
	if (std::memcmp(page, ssd_media_page, sizeof ssd_media_page) != 0)
		state.SkipWithError("the translated page 0x11 is not the drive's");
}

// The same response bytes, copied into the same buffers.
void nvme_translate_floor(benchmark::State &state)
{
	const nvme_controller c;
	uint8_t inq_bytes[36];
	if (nvme_answer(c, nvme_inquiry_cdb, sizeof nvme_inquiry_cdb, inq_bytes,
		sizeof inq_bytes) != sizeof inq_bytes) {
		state.SkipWithError("no standard INQUIRY data");
		return;
	}
	uint8_t inq[255], page[255];
	for (auto _ : state) {
		benchmark::DoNotOptimize(inq_bytes);
		std::memcpy(inq, inq_bytes, sizeof inq_bytes);
		std::memcpy(page, ssd_media_page, sizeof ssd_media_page);
		size_t n = sizeof inq_bytes + sizeof ssd_media_page;
		benchmark::DoNotOptimize(inq);
		benchmark::DoNotOptimize(page);
		benchmark::DoNotOptimize(n);
	}
}

// ---- the ATA decoding ----

// Device Statistics page 07h of a drive 3 % used: header (revision 1, page
// 7), the Percentage Used statistic supported and valid.
struct ata_stats_page {
	uint8_t bytes[T10_ATA_SECTOR] = {};
	ata_stats_page()
	{
		bytes[0] = 0x01;
		bytes[2] = T10_ATA_STATS_SSD;
		bytes[8] = drive_percent;
		bytes[15] = 0xC0;
	}
};

// A captured READ LOG EXT aborted by the drive: fixed format, the ATA ERROR
// (ABRT) and STATUS (DRDY, ERR) from byte 8.
constexpr uint8_t ata_aborted_sense[] = { 0x70, 0x00, 0x0b, 0x00, 0x00, 0x00, 0x00, 0x0a, 0x04,
	0x41, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00 };

// The percentage read from page 07h, and a refused command's sense decoded
// and classified, as the plug-in does.
void ata_decode_library(benchmark::State &state)
{
	const ata_stats_page page;
	for (auto _ : state) {
		benchmark::DoNotOptimize(page.bytes);
		int percent = -1;
		int found = t10_ata_percent_used(page.bytes, sizeof page.bytes, &percent);
		t10_sense s;
		int rc = t10_sense_decode(ata_aborted_sense, sizeof ata_aborted_sense, &s);
		t10_ata_outcome o = t10_ata_classify(&s);
		if (found != T10_ATA_FOUND || percent != static_cast<int>(drive_percent) || rc != 0 ||
		    o != T10_ATA_ABORTED) {
			state.SkipWithError("the ATA bytes did not decode");
			break;
		}
	}
}

// The same bytes read bare from the offsets of these two layouts, with the
// page's header and flags and the sense format checked.
void ata_decode_floor(benchmark::State &state)
{
	const ata_stats_page page;
	uint8_t sense[sizeof ata_aborted_sense];
	std::memcpy(sense, ata_aborted_sense, sizeof sense);
	for (auto _ : state) {
		benchmark::DoNotOptimize(page.bytes);
		benchmark::DoNotOptimize(sense);
		const uint8_t *p = page.bytes;
		int percent = p[0] != 0 && p[2] == T10_ATA_STATS_SSD && (p[15] & 0xC0) == 0xC0 ? p[8]
											    : -1;
		t10_sense s{};
		if ((sense[0] & 0x7F) == 0x70) {
			s.key = sense[2] & 0x0F;
			s.asc = sense[12];
			s.ascq = sense[13];
			s.has_ata = 1;
			s.error = sense[8];
			s.status = sense[9];
		}
		bool aborted = (s.status & 0x01) != 0 && (s.error & 0x04) != 0;
		benchmark::DoNotOptimize(percent);
		benchmark::DoNotOptimize(s);
		benchmark::DoNotOptimize(aborted);
	}
}

// The fastest repetition: on a shared machine other work only ever adds
// time, so the minimum is the steadiest figure of the work itself.
double fastest(const std::vector<double> &v)
{
	return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
}

template <typename B>
void add(const std::string &name, B &&fn)
{
	benchmark::RegisterBenchmark(name.c_str(), std::forward<B>(fn))
	    ->ComputeStatistics("min", fastest);
}

// Registers the library's figure and its floor under one name.
template <typename L, typename F>
void add_pair(const std::string &name, L &&library, F &&floor)
{
	add(name + "/library", std::forward<L>(library));
	add(name + "/floor", std::forward<F>(floor));
}

// A further floor for a pair, the bare work plus @what the interface adds.
template <typename F>
void add_floor(const std::string &name, const char *what, F &&floor)
{
	add(name + "/floor-" + what, std::forward<F>(floor));
}

void register_pairs()
{
	add_pair("open_endurance_close", open_endurance_close_library, open_endurance_close_floor);
	add_pair("endurance_query", endurance_query_library, endurance_query_floor);
	add_pair("fetch_logpage", fetch_logpage_library, fetch_logpage_floor);
	add_floor("fetch_logpage", "zeroed-buffer", fetch_logpage_floor_zeroed);
	add_pair("trace_off", trace_off_library, trace_off_floor);
	for (int n : { 1, 8 })
		add_pair("dispatch_" + std::to_string(n),
		    [n](benchmark::State &s) { dispatch_library(s, n); },
		    [n](benchmark::State &s) { dispatch_floor(s, n); });
	add_pair("dump_512", dump_library, dump_floor);
	add_pair("nvme_translate", nvme_translate_library, nvme_translate_floor);
	add_pair("ata_decode", ata_decode_library, ata_decode_floor);
}

} // namespace

int main(int argc, char **argv)
{
	register_pairs();
	benchmark::Initialize(&argc, argv);
	if (benchmark::ReportUnrecognizedArguments(argc, argv))
		return 1;
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	return 0;
}
