// SPDX-License-Identifier: MIT
// ssd-health: asks libssd for the endurance and use case of SCSI devices,
// NVMe controllers and emulated drives, and prints the answers as a table,
// JSON or Prometheus text.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "libscsi.h"
#include "libssd.h"
#include "libssd_lsi.h"

#include "listing.h"
#include "memory_reserve.h"
#include "options.h"
#include "output_file.h"
#include "report.h"
#include "scan.h"

// libscsi.so.1 is loaded as libssd's dependency, found through libssd's run
// path. The tool's references to it are weak, so that the linker records no
// libscsi.so.1 of the tool's own, which the loader would look for along the
// tool's run path and in the system's directories first.
#pragma weak libscsi_init
#pragma weak libscsi_fini
#pragma weak libscsi_open
#pragma weak libscsi_close
#pragma weak libscsi_errno
#pragma weak libscsi_errmsg
#pragma weak libscsi_exec
#pragma weak libscsi_action_alloc
#pragma weak libscsi_action_free
#pragma weak libscsi_action_get_buffer
#pragma weak libscsi_action_get_cdb
#pragma weak libscsi_action_get_cdblen
#pragma weak libscsi_action_get_status

namespace rc = ssd_health::result_code;
static_assert(rc::no_memory == SSDRC_NO_MEMORY);
static_assert(rc::not_supported == SSDRC_NOT_SUPPORTED);
static_assert(rc::method_not_found == SSDRC_PLUGIN_METH_NOT_FOUND);
static_assert(rc::invalid_path == SSDRC_INVALID_PATH);
static_assert(rc::layer_no_memory == LSIRC_NO_MEMORY);
static_assert(rc::layer_init_failed == LSIRC_INIT_FAILED);
static_assert(rc::layer_open_failed == LSIRC_TARGET_OPEN_FAILED);
static_assert(rc::layer_command_failed == LSIRC_COMMAND_FAILED);
static_assert(rc::layer_validation_failed == LSIRC_VALIDATION_FAILED);

namespace {

using ssd_health::device_result;
using ssd_health::failure;
using ssd_health::status;

constexpr uint8_t inquiry_opcode = 0x12;
constexpr size_t inquiry_length = 36;	// the standard part: the revision ends at byte 35
constexpr uint8_t unit_serial_number_page = 0x80;
constexpr size_t vpd_length = 4 + 252;	// header and the longest serial number we keep
constexpr uint8_t report_luns_opcode = 0xA0;
constexpr size_t report_luns_length = 8 + 8 * 256;	// header and a LUN per drive id
constexpr std::string_view megaraid_prefix = "megaraid:";

struct scsi_fini {
	void operator()(libscsi_hdl_t *h) const noexcept { libscsi_fini(h); }
};
struct action_free {
	void operator()(libscsi_action_t *a) const noexcept { libscsi_action_free(a); }
};
using scsi_handle = std::unique_ptr<libscsi_hdl_t, scsi_fini>;
using scsi_action = std::unique_ptr<libscsi_action_t, action_free>;

// Closes a target with the handle it was opened with.
class scsi_target {
public:
	scsi_target(libscsi_hdl_t *hdl, libscsi_target_t *tp) : hdl_(hdl), tp_(tp) {}
	scsi_target(const scsi_target &) = delete;
	scsi_target &operator=(const scsi_target &) = delete;
	~scsi_target() { libscsi_close(hdl_, tp_); }
	libscsi_target_t *get() const { return tp_; }

private:
	libscsi_hdl_t *hdl_;
	libscsi_target_t *tp_;
};

// Closes an ssd handle after releasing its methods, as the library asks.
struct ssd_release {
	void operator()(void *h) const noexcept
	{
		ssd_method_free_all(h);
		ssd_close(h);
	}
};
using ssd_handle = std::unique_ptr<void, ssd_release>;

struct identity {
	std::string vendor, product;
	std::optional<std::string> revision, serial;
};

// INQUIRY fields are fixed-width; a NUL ends the string libssd will see.
std::string inquiry_field(const uint8_t *p, size_t n)
{
	const auto *end = std::find(p, p + n, uint8_t{0});
	return std::string(p, end);
}

std::string hex_byte(unsigned v)
{
	char buf[8];
	std::snprintf(buf, sizeof buf, "0x%02x", v & 0xffu);
	return buf;
}

failure scsi_failure(libscsi_hdl_t *hdl, status why, const char *what)
{
	if (libscsi_errno(hdl) == LIBSCSI_ENOMEM)
		why = status::no_memory;
	return failure{why, std::string(what) + ": " + libscsi_errmsg(hdl)};
}

// Sends INQUIRY with @evpd and @page into @data; returns the bytes
// transferred, or the failure. Traced like the library's own commands, so
// --debug shows every command of a drive.
std::variant<failure, size_t> issue_inquiry(libscsi_hdl_t *hdl, libscsi_target_t *tp,
    const std::string &device, bool evpd, uint8_t page, uint8_t *data, size_t size)
{
	const char *what = evpd ? "INQUIRY of the Unit Serial Number page failed" : "INQUIRY failed";
	scsi_action action(libscsi_action_alloc(hdl, inquiry_opcode,
	    LIBSCSI_AF_READ | LIBSCSI_AF_SILENT, data, size));
	if (!action)
		return scsi_failure(hdl, status::command_failed, what);
	uint8_t *cdb = libscsi_action_get_cdb(action.get());
	cdb[1] = evpd ? 0x01 : 0x00;
	cdb[2] = page;
	cdb[3] = static_cast<uint8_t>(size >> 8);
	cdb[4] = static_cast<uint8_t>(size & 0xff);
	ssd_dprintf("%s: INQUIRY%s of %s: cdb\n", "ssd-health", evpd ? " (page 0x80)" : "",
	    device.c_str());
	ssd_dump(nullptr, cdb, libscsi_action_get_cdblen(action.get()));

	if (libscsi_exec(action.get(), tp) != 0)
		return scsi_failure(hdl, status::command_failed, what);
	const sam4_status_t st = libscsi_action_get_status(action.get());
	if (st != SAM4_STATUS_GOOD)
		return failure{status::command_failed, std::string(what) +
			       ": the device answered with status " + hex_byte(st)};
	size_t got = 0;
	if (libscsi_action_get_buffer(action.get(), nullptr, nullptr, &got) != 0)
		return scsi_failure(hdl, status::command_failed, what);
	ssd_dprintf("%s: returned data buffer\n", "ssd-health");
	ssd_dump(nullptr, data, got);
	return got;
}

// The Unit Serial Number page's serial, trimmed of spaces and NULs; none
// when the drive has no such page or its answer does not fit the standard.
std::optional<std::string> fetch_serial(libscsi_hdl_t *hdl, libscsi_target_t *tp,
    const std::string &device)
{
	uint8_t data[vpd_length] = {};
	const auto got = issue_inquiry(hdl, tp, device, true, unit_serial_number_page, data,
	    sizeof data);
	const auto *n = std::get_if<size_t>(&got);
	if (n == nullptr || *n < 4 || data[1] != unit_serial_number_page)
		return std::nullopt;
	const size_t len = std::min<size_t>(*n - 4, (size_t{data[2]} << 8) | data[3]);
	std::string_view serial(reinterpret_cast<const char *>(data + 4), len);
	const auto first = serial.find_first_not_of(std::string_view(" \0", 2));
	if (first == std::string_view::npos)
		return std::nullopt;
	serial = serial.substr(first, serial.find_last_not_of(std::string_view(" \0", 2)) - first + 1);
	return std::string(serial);
}

// Whether @device names a MegaRAID controller itself ("megaraid:H", or
// "megaraid:FILE" of an emulated one) rather than a drive behind it
// ("megaraid:H:N"), as libscsi tells them apart.
bool is_controller(std::string_view device)
{
	if (!device.starts_with(megaraid_prefix))
		return false;
	const std::string_view rest = device.substr(megaraid_prefix.size());
	const size_t colon = rest.rfind(':');
	if (colon == std::string_view::npos || colon + 1 == rest.size())
		return true;
	const std::string_view id = rest.substr(colon + 1);
	return !std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The physical drives of controller @device, "@device:N" each in the
// order the controller lists them, from its REPORT LUNS; or the failure.
std::variant<failure, std::vector<std::string>> controller_drives(libscsi_hdl_t *hdl,
    const std::string &device)
{
	const char *what = "cannot list the controller's drives";
	libscsi_target_t *tp = libscsi_open(hdl, nullptr, device.c_str());
	if (tp == nullptr)
		return scsi_failure(hdl, status::open_failed, "cannot open the controller");
	const scsi_target target(hdl, tp);
	std::vector<uint8_t> data(report_luns_length);
	scsi_action action(libscsi_action_alloc(hdl, report_luns_opcode,
	    LIBSCSI_AF_READ | LIBSCSI_AF_SILENT, data.data(), data.size()));
	if (!action)
		return scsi_failure(hdl, status::open_failed, what);
	uint8_t *cdb = libscsi_action_get_cdb(action.get());
	for (int i = 0; i < 4; i++)
		cdb[6 + i] = static_cast<uint8_t>(data.size() >> (24 - 8 * i));
	ssd_dprintf("%s: REPORT LUNS of %s: cdb\n", "ssd-health", device.c_str());
	ssd_dump(nullptr, cdb, libscsi_action_get_cdblen(action.get()));
	if (libscsi_exec(action.get(), tp) != 0)
		return scsi_failure(hdl, status::open_failed, what);
	if (const sam4_status_t st = libscsi_action_get_status(action.get()); st != SAM4_STATUS_GOOD)
		return failure{status::open_failed, std::string(what) +
			       ": the controller answered with status " + hex_byte(st)};
	size_t got = 0;
	if (libscsi_action_get_buffer(action.get(), nullptr, nullptr, &got) != 0)
		return scsi_failure(hdl, status::open_failed, what);
	ssd_dprintf("%s: returned data buffer\n", "ssd-health");
	ssd_dump(nullptr, data.data(), got);
	if (got < 8)
		return failure{status::malformed, std::string(what) + ": the answer is too short"};
	const size_t listed = (size_t{data[0]} << 24) | (size_t{data[1]} << 16) |
	    (size_t{data[2]} << 8) | data[3];
	std::vector<std::string> drives;
	// Single-level LUNs of peripheral addressing: byte 1 is the drive id.
	for (size_t at = 8; at + 8 <= got && at < 8 + listed; at += 8)
		if (data[at] == 0)
			drives.push_back(device + ":" + std::to_string(data[at + 1]));
	return drives;
}

// Each controller in @devices replaced by its drives, each device once.
// A controller whose drives cannot be listed stays, to be reported.
std::vector<std::string> expand_controllers(libscsi_hdl_t *hdl, const std::vector<std::string> &devices)
{
	std::vector<std::string> out;
	std::unordered_set<std::string> seen;
	const auto add = [&](const std::string &d) {
		if (seen.insert(d).second)
			out.push_back(d);
	};
	for (const auto &d : devices) {
		if (hdl != nullptr && is_controller(d)) {
			auto drives = controller_drives(hdl, d);
			if (auto *list = std::get_if<std::vector<std::string>>(&drives)) {
				for (const auto &drive : *list)
					add(drive);
				continue;
			}
		}
		add(d);
	}
	return out;
}

// Opens @device through libscsi; unless @identify is false, sends a
// standard INQUIRY for vendor, product and revision and asks for the serial
// number. Returns the identity (empty without @identify), or the failure.
std::variant<failure, identity> inquire(libscsi_hdl_t *hdl, const std::string &device,
    bool identify)
{
	// A controller left in the list is one whose drives could not be listed.
	if (is_controller(device)) {
		auto drives = controller_drives(hdl, device);
		if (const auto *f = std::get_if<failure>(&drives))
			return *f;
		return failure{status::open_failed, "a MegaRAID controller: ask its drives"};
	}
	libscsi_target_t *tp = libscsi_open(hdl, nullptr, device.c_str());
	if (tp == nullptr)
		return scsi_failure(hdl, status::open_failed, "cannot open device");
	const scsi_target target(hdl, tp);
	if (!identify)
		return identity{};

	uint8_t data[inquiry_length] = {};
	const auto got = issue_inquiry(hdl, tp, device, false, 0, data, sizeof data);
	if (const auto *f = std::get_if<failure>(&got))
		return *f;
	const size_t n = std::get<size_t>(got);
	if (n < 32)
		return failure{status::malformed, "INQUIRY failed: the device returned " +
			       std::to_string(n) + " bytes, too short for vendor and product"};
	identity id{inquiry_field(data + 8, 8), inquiry_field(data + 16, 16), std::nullopt,
		    std::nullopt};
	if (n >= inquiry_length)
		id.revision = inquiry_field(data + 32, 4);
	id.serial = fetch_serial(hdl, tp, device);
	return id;
}

failure library_failure(int code)
{
	return failure{code, ssd_errmsg(code)};
}

struct nvlist_release {
	void operator()(nvlist_t *l) const noexcept { nvlist_free(l); }
};
using nvlist_ptr = std::unique_ptr<nvlist_t, nvlist_release>;

// The input-list key under which the hand-over method finds the answer.
constexpr const char *handover_key = "ssd-health-answer";

// "endurance-func" registered by the tool in front of the plug-in's: hands
// the answer list it was given over to the query, once.
int hand_over(void *, nvlist_t *inputs, nvlist_t **outp)
{
	uint64_t addr = 0;
	if (outp == nullptr || nvlist_lookup_uint64(inputs, handover_key, &addr) != 0)
		return SSDRC_PLUGIN_METH_UNEXPECTED;
	auto *answer = reinterpret_cast<nvlist_t **>(static_cast<uintptr_t>(addr));
	*outp = *answer;
	*answer = nullptr;
	return 0;
}

// The endurance and the source that answered it. The plug-in's method is
// called once, its answer list read for "endurance-source", and the list
// then handed to ssd_get_endurance() through a method registered in front,
// so that the query's own lookup and clamping give the percentage and no
// command is sent twice.
std::variant<failure, unsigned> ask_endurance(void *hdl, std::optional<std::string> &source)
{
	nvlist_t *raw = nullptr;
	const int rc = ssd_method_execute(static_cast<ssd_t *>(hdl), SSD_ENDURANCE_FUNC, &raw);
	if (rc != 0)
		return library_failure(rc);
	nvlist_ptr answer(raw);
	char *text = nullptr;
	if (answer && nvlist_lookup_string(answer.get(), "endurance-source", &text) == 0 &&
	    text != nullptr)
		source = text;

	nvlist_t *pending = answer.release();
	nvlist_t *inputs = nullptr;
	if (nvlist_alloc(&inputs, NV_UNIQUE_NAME, 0) != 0) {
		nvlist_free(pending);
		return library_failure(SSDRC_NO_MEMORY);
	}
	if (nvlist_add_uint64(inputs, handover_key,
	    static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&pending))) != 0 ||
	    ssd_method_register(hdl, SSD_ENDURANCE_FUNC, inputs, SSD_ENDURANCE, DATA_TYPE_INT32,
	    hand_over) != 0) {
		nvlist_free(inputs);
		nvlist_free(pending);
		return library_failure(SSDRC_NO_MEMORY);
	}
	uint_t percent = 0;
	const int got = ssd_get_endurance(hdl, &percent);
	nvlist_free(pending);	// null once handed over
	if (got != 0) {
		source.reset();
		return library_failure(got);
	}
	return static_cast<unsigned>(percent);
}

// What the generic plug-in's drive table says about the drive, when it
// serves the drive as an ATA device ("t10-drive-table-func"; no command).
std::optional<ssd_health::drive_table_info> ask_drive_table(void *hdl)
{
	nvlist_t *raw = nullptr;
	if (ssd_method_execute(static_cast<ssd_t *>(hdl), "t10-drive-table-func", &raw) != 0)
		return std::nullopt;
	nvlist_ptr answer(raw);
	ssd_health::drive_table_info t;
	const auto text = [&answer](const char *key) {
		char *v = nullptr;
		return nvlist_lookup_string(answer.get(), key, &v) == 0 && v != nullptr ? std::string(v) :
		    std::string();
	};
	const auto strings = [&answer](const char *key) {
		std::vector<std::string> out;
		char **v = nullptr;
		uint_t n = 0;
		if (nvlist_lookup_string_array(answer.get(), key, &v, &n) == 0)
			for (uint_t i = 0; i < n; i++)
				out.emplace_back(v[i] != nullptr ? v[i] : "");
		return out;
	};
	const auto count = [&answer](const char *key) {
		uint64_t v = 0;
		return nvlist_lookup_uint64(answer.get(), key, &v) == 0 ? static_cast<size_t>(v) : 0;
	};
	t.model = text("ata-model");
	t.firmware = text("ata-firmware");
	t.source = text("endurance-source");
	t.matches = strings("drive-table-matches");
	t.matches_total = std::max(count("drive-table-matches-total"), t.matches.size());
	t.errors = strings("drive-table-errors");
	t.errors_total = std::max(count("drive-table-errors-total"), t.errors.size());
	return t;
}

// libscsi is initialised once, and only when some device needs an INQUIRY.
class scsi_library {
public:
	// The handle, or null with why() explaining it.
	libscsi_hdl_t *get()
	{
		if (!tried_) {
			tried_ = true;
			libscsi_errno_t err = LIBSCSI_ENONE;
			hdl_.reset(libscsi_init(LIBSCSI_VERSION, &err));
			if (!hdl_) {
				why_status_ = err == LIBSCSI_ENOMEM ? status::no_memory : status::open_failed;
				why_ = "cannot initialise the SCSI access library: " +
				       std::string(err == LIBSCSI_ENOMEM ? "out of memory" :
						   err == LIBSCSI_EVERSION ? "interface version not supported" :
						   "error " + std::to_string(static_cast<int>(err)));
			}
		}
		return hdl_.get();
	}
	failure why() const { return failure{why_status_, why_}; }

private:
	bool tried_ = false;
	scsi_handle hdl_;
	std::string why_;
	status why_status_ = status::open_failed;
};

// The plug-in files ssd_open() will try for a drive, in its order, and
// whether each exists.
std::vector<ssd_health::plugin_file> plugin_files(const std::string &vendor,
    const std::string &product)
{
	std::vector<ssd_health::plugin_file> files;
	for (auto &name : ssd_health::plugin_file_names(vendor, product)) {
		std::string path = std::string(SSD_PLUGIN_DIR) + "/" + name;
		struct stat st;
		const bool present = stat(path.c_str(), &st) == 0;
		files.push_back({std::move(path), present});
	}
	return files;
}

device_result ask(scsi_library &scsi, const ssd_health::options &opt, const std::string &device)
{
	// Both answers are set below, whichever way the device ends.
	device_result r{device, std::nullopt, std::nullopt, 0u, std::string()};
	const auto fail_both = [&r](const failure &f) {
		r.endurance = f;
		r.use_case = f;
		return r;
	};

	// The device is opened even when both names are given, so that a bad
	// path shows its own reason rather than only the layer's code.
	libscsi_hdl_t *scsi_hdl = scsi.get();
	if (scsi_hdl == nullptr)
		return fail_both(scsi.why());
	const bool identify = !(opt.vendor && opt.product);
	auto answer = inquire(scsi_hdl, device, identify);
	if (const auto *f = std::get_if<failure>(&answer))
		return fail_both(*f);
	auto &id = std::get<identity>(answer);
	r.vendor = opt.vendor ? *opt.vendor : std::move(id.vendor);
	r.product = opt.product ? *opt.product : std::move(id.product);
	r.revision = std::move(id.revision);
	r.serial = std::move(id.serial);

	// The library traces only a file that exists and then fails: say which
	// names it will look for.
	if (opt.debug)
		for (const auto &f : plugin_files(*r.vendor, *r.product))
			ssd_dprintf("%s: %s: plug-in file %s %s\n", "ssd-health", device.c_str(),
			    f.path.c_str(), f.present ? "present" : "missing");

	int err = 0;
	ssd_handle hdl(ssd_open(r.vendor->c_str(), r.product->c_str(), device.c_str(), &err));
	if (!hdl)
		return fail_both(library_failure(err));

	r.endurance = ask_endurance(hdl.get(), r.endurance_source);

	char *use_case = nullptr;
	if (const int rc = ssd_get_ssd_use_case(hdl.get(), &use_case); rc == 0 && use_case != nullptr) {
		const std::unique_ptr<char, decltype(&std::free)> owned(use_case, &std::free);
		r.use_case = std::string(use_case);
	} else {
		std::free(use_case);
		r.use_case = library_failure(rc != 0 ? rc : SSDRC_NO_MEMORY);
	}
	return r;
}

ssd_health::listed_device list_one(scsi_library &scsi, const ssd_health::options &opt,
    const std::string &device)
{
	ssd_health::listed_device d;
	d.device = device;
	libscsi_hdl_t *hdl = scsi.get();
	if (hdl == nullptr) {
		d.error = scsi.why().message;
		return d;
	}
	auto answer = inquire(hdl, device, !(opt.vendor && opt.product));
	if (const auto *f = std::get_if<failure>(&answer)) {
		d.error = f->message;
		return d;
	}
	auto &id = std::get<identity>(answer);
	d.vendor = opt.vendor ? *opt.vendor : std::move(id.vendor);
	d.product = opt.product ? *opt.product : std::move(id.product);
	d.revision = std::move(id.revision);
	d.serial = std::move(id.serial);
	d.plugins = plugin_files(d.vendor, d.product);
	// An ATA drive behind a translation layer is opened, so that the generic
	// plug-in says what its drive table holds for it: the open sends the
	// plug-ins' probe commands (IDENTIFY DEVICE gives the model), never a
	// question.
	if (std::string_view(d.vendor).substr(0, 4) == "ATA " || d.vendor == "ATA") {
		int err = 0;
		const ssd_handle ssd(ssd_open(d.vendor.c_str(), d.product.c_str(), device.c_str(),
		    &err));
		if (ssd)
			d.table = ask_drive_table(ssd.get());
		else
			d.open_error = ssd_health::failure_text(library_failure(err));
	}
	return d;
}

std::unique_ptr<ssd_health::report_renderer> make_renderer(const ssd_health::options &opt,
    ssd_health::text_stream &out, int64_t timestamp, size_t devices)
{
	switch (opt.format) {
	case ssd_health::output_format::json:
		return std::make_unique<ssd_health::json_renderer>(out, SSD_HEALTH_VERSION, timestamp);
	case ssd_health::output_format::prometheus:
		return std::make_unique<ssd_health::prometheus_renderer>(out, SSD_HEALTH_VERSION,
									  timestamp, devices);
	case ssd_health::output_format::table:
		break;
	}
	return std::make_unique<ssd_health::table_renderer>(out, opt.wide);
}

bool write_to_output(void *output, std::string_view text)
{
	return static_cast<ssd_health::report_output *>(output)->write(text);
}

// Room for the run to go on to a point where it can stop cleanly and say so
// once the heap first refuses (see memory_reserve.h).
constexpr size_t memory_reserve_bytes = size_t{4} << 20;

int run(int argc, char **argv)
{
	if (!ssd_health::install_memory_reserve(memory_reserve_bytes))
		throw std::bad_alloc();
	ssd_health::options opt;
	try {
		const std::vector<std::string_view> args(argv + std::min(argc, 1), argv + argc);
		opt = ssd_health::parse_options(args);
	} catch (const ssd_health::usage_error &e) {
		std::fprintf(stderr, "ssd-health: %s\nTry 'ssd-health --help'.\n", e.what());
		return 2;
	}
	if (opt.help || opt.version) {
		const std::string_view text =
		    opt.help ? ssd_health::help_text : "ssd-health " SSD_HEALTH_VERSION "\n";
		const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
		return std::fflush(stdout) == 0 && written ? 0 : 1;
	}

	// The library traces on standard output; with --debug that descriptor
	// is pointed at standard error and the report goes to a copy of the
	// original, so --json, --prometheus and --output stay clean documents.
	int report_fd = STDOUT_FILENO;
	if (opt.debug) {
		report_fd = dup(STDOUT_FILENO);
		if (report_fd < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
			std::perror("ssd-health: cannot send the traces to standard error");
			return 1;
		}
		ssd_set_debug(B_TRUE);
	}
	const auto timestamp = static_cast<int64_t>(std::time(nullptr));

	// The output is opened first, so that a FILE that cannot be written
	// fails the run before any device is asked.
	std::string error;
	ssd_health::report_output out;
	if (opt.output) {
		if (!out.open(*opt.output, report_fd, error)) {
			std::fprintf(stderr, "ssd-health: %s (%s is left as it was)\n", error.c_str(),
			    opt.output->c_str());
			return 1;
		}
	} else {
		out.open_descriptor(report_fd);
	}

	std::vector<std::string> scanned;
	if (opt.devices.empty()) {
		scanned = ssd_health::scan_devices("/sys");
		if (scanned.empty())
			std::fputs("ssd-health: no device found (/sys/class/scsi_generic and "
				   "/sys/class/nvme are empty or missing)\n", stderr);
	}
	const std::vector<std::string> &named = opt.devices.empty() ? scanned : opt.devices;
	// A MegaRAID controller stands for its physical drives.
	scsi_library scsi;
	const bool controllers = std::any_of(named.begin(), named.end(),
	    [](const std::string &d) { return is_controller(d); });
	const std::vector<std::string> expanded = controllers ? expand_controllers(scsi.get(), named)
							      : std::vector<std::string>{};
	const std::vector<std::string> &devices = controllers ? expanded : named;

	// Each device is rendered as soon as it is asked and then dropped, so
	// that the run's memory does not grow with the number of devices (the
	// JSON rendering keeps nothing; see report.h for what the table and
	// Prometheus text keep). A rendering that went on from the reserve is
	// whole, but the run ran out of memory: check_memory() stops it there.
	// The process never leaves the "C" locale: libssd folds plug-in file
	// names with tolower(), which other locales change (Turkish "I").
	ssd_health::text_stream stream(write_to_output, &out);
	int status = 0;
	if (opt.list) {
		for (const auto &d : devices) {
			const ssd_health::listed_device listed = list_one(scsi, opt, d);
			stream.put(ssd_health::render_listing(std::span(&listed, 1)));
			if (listed.error)
				status = 1;
			ssd_health::check_memory();
		}
	} else {
		const auto renderer = make_renderer(opt, stream, timestamp, devices.size());
		for (const auto &d : devices) {
			const device_result r = ask(scsi, opt, d);
			renderer->device(r);
			status |= ssd_health::exit_status(std::span(&r, 1));
			ssd_health::check_memory();
		}
		renderer->finish();
	}
	ssd_health::check_memory();
	std::fflush(stdout);

	stream.flush();
	const bool replacing = out.replacing();
	if (!out.finish(error)) {
		if (replacing)
			std::fprintf(stderr, "ssd-health: %s (%s is left as it was)\n", error.c_str(),
			    opt.output->c_str());
		else
			std::fprintf(stderr, "ssd-health: %s\n", error.c_str());
		return 1;
	}
	return status;
}

} // namespace

int main(int argc, char **argv)
{
	int status = 1;
	try {
		status = run(argc, argv);
	} catch (const std::bad_alloc &) {
		std::fputs("ssd-health: out of memory\n", stderr);
	} catch (const std::exception &e) {
		std::fprintf(stderr, "ssd-health: %s\n", e.what());
	} catch (...) {
		std::fputs("ssd-health: unexpected failure\n", stderr);
	}
	ssd_health::release_memory_reserve();
	return status;
}
