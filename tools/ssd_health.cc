// SPDX-License-Identifier: MIT
// ssd-health: asks libssd for the endurance and use case of SCSI devices,
// NVMe controllers and emulated drives, and prints the answers as a table,
// JSON or Prometheus text.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "libssd.h"
#include "libssd_lsi.h"

#include "identify.h"
#include "listing.h"
#include "memory_reserve.h"
#include "options.h"
#include "output_file.h"
#include "questions.h"
#include "report.h"
#include "scan.h"
#include "t10_keys.h"

namespace {

using ssd_health::device_result;
using ssd_health::failure;
using ssd_health::identity;
using ssd_health::library_failure;
using ssd_health::nvlist_ptr;
using ssd_health::scsi_library;
using ssd_health::status;

// Closes an ssd handle after releasing its methods, as the library asks.
struct ssd_release {
	void operator()(void *h) const noexcept
	{
		ssd_method_free_all(h);
		ssd_close(h);
	}
};
using ssd_handle = std::unique_ptr<void, ssd_release>;

struct library_close {
	void operator()(void *h) const noexcept { dlclose(h); }
};

// What the generic plug-in's drive table says about a drive, also one it
// declines: the tool loads the plug-in itself and calls its report
// function, which sends the open's probe commands and no question.
std::optional<ssd_health::drive_table_info> ask_drive_table(const std::string &device,
    std::optional<std::string> &error)
{
	const std::string path = std::string(SSD_PLUGIN_DIR) + "/" + T10_PLUGIN_FILE;
	// Not installed: the listing's plug-in lines say so already.
	struct stat st;
	if (stat(path.c_str(), &st) != 0 && errno == ENOENT)
		return std::nullopt;
	const std::unique_ptr<void, library_close> plugin(
	    dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
	const auto report = plugin ? reinterpret_cast<t10_drive_table_report_f *>(
					 dlsym(plugin.get(), T10_DRIVE_TABLE_REPORT))
				   : nullptr;
	if (report == nullptr) {
		const char *why = dlerror();
		error = path + ": no drive table report" +
		    (why != nullptr ? std::string(": ") + why : std::string());
		return std::nullopt;
	}
	nvlist_t *raw = nullptr;
	if (const int rc = report(device.c_str(), &raw); rc != 0) {
		if (rc != SSDRC_NOT_SUPPORTED)
			error = "drive table: " + ssd_health::failure_text(library_failure(rc));
		return std::nullopt;
	}
	nvlist_ptr answer(raw);
	ssd_health::drive_table_info t;
	const auto text = [&answer](const char *key) {
		char *v = nullptr;
		return nvlist_lookup_string(answer.get(), key, &v) == 0 && v != nullptr
		    ? std::string(v)
		    : std::string();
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
		return nvlist_lookup_uint64(answer.get(), key, &v) == 0 ? static_cast<size_t>(v)
									: 0;
	};
	t.drive_class = text(T10_KEY_DRIVE_CLASS);
	t.vendor = text(T10_KEY_DRIVE_VENDOR);
	t.model = text(T10_KEY_DRIVE_MODEL);
	t.firmware = text(T10_KEY_DRIVE_FIRMWARE);
	t.use_case = text(T10_KEY_TABLE_USE_CASE);
	t.dwpd = text(T10_KEY_TABLE_DWPD);
	t.source = text(T10_KEY_ENDURANCE_SOURCE);
	t.matches = strings(T10_KEY_TABLE_MATCHES);
	t.matches_total = std::max(count(T10_KEY_TABLE_MATCHES_TOTAL), t.matches.size());
	t.wear_from = text(T10_KEY_TABLE_WEAR_FROM);
	t.devstats_from = text(T10_KEY_TABLE_DEVSTATS_FROM);
	t.use_case_from = text(T10_KEY_TABLE_USE_CASE_FROM);
	t.errors = strings(T10_KEY_TABLE_ERRORS);
	t.errors_total = std::max(count(T10_KEY_TABLE_ERRORS_TOTAL), t.errors.size());
	return t;
}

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
		files.push_back({ std::move(path), present });
	}
	return files;
}

device_result ask(scsi_library &scsi, const ssd_health::options &opt, const std::string &device)
{
	// Both answers are set below, whichever way the device ends.
	device_result r{ device, std::nullopt, std::nullopt, 0u, std::string() };
	const auto fail_both = [&r](const failure &f) {
		r.endurance = f;
		r.use_case = f;
		return r;
	};

	auto answer = ssd_health::identify(scsi, opt.vendor, opt.product, device);
	if (const auto *f = std::get_if<failure>(&answer))
		return fail_both(*f);
	auto &id = std::get<identity>(answer);
	r.vendor = std::move(id.vendor);
	r.product = std::move(id.product);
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

	r.endurance = ssd_health::ask_endurance(hdl.get(), r.endurance_source);
	r.use_case = ssd_health::ask_use_case(hdl.get(), r.use_case_source);
	return r;
}

ssd_health::listed_device list_one(scsi_library &scsi, const ssd_health::options &opt,
    const std::string &device)
{
	ssd_health::listed_device d;
	d.device = device;
	auto answer = ssd_health::identify(scsi, opt.vendor, opt.product, device);
	if (const auto *f = std::get_if<failure>(&answer)) {
		d.error = f->message;
		return d;
	}
	auto &id = std::get<identity>(answer);
	d.vendor = std::move(id.vendor);
	d.product = std::move(id.product);
	d.revision = std::move(id.revision);
	d.serial = std::move(id.serial);
	d.plugins = plugin_files(d.vendor, d.product);
	// The drive is opened, to say whether libssd serves it, and unless a
	// two-name plug-in takes the slot the generic plug-in would have, that
	// plug-in says what its drive table holds for it: both send the
	// plug-ins' probe commands (IDENTIFY DEVICE or INQUIRY give the model),
	// never a question.
	int err = 0;
	const ssd_handle ssd(ssd_open(d.vendor.c_str(), d.product.c_str(), device.c_str(), &err));
	if (!ssd)
		d.open_error = ssd_health::failure_text(library_failure(err));
	const bool product_plugin = d.plugins.size() == 3 && d.plugins[1].present;
	if (!product_plugin)
		d.table = ask_drive_table(device, d.table_error);
	return d;
}

std::unique_ptr<ssd_health::report_renderer> make_renderer(const ssd_health::options &opt,
    ssd_health::text_stream &out, int64_t timestamp, size_t devices)
{
	switch (opt.format) {
	case ssd_health::output_format::json:
		return std::make_unique<ssd_health::json_renderer>(out, SSD_HEALTH_VERSION,
		    timestamp);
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
constexpr size_t memory_reserve_bytes = size_t{ 4 } << 20;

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
		const std::string_view text = opt.help ? ssd_health::help_text
						       : "ssd-health " SSD_HEALTH_VERSION "\n";
		const bool written = std::fwrite(text.data(), 1, text.size(), stdout) ==
		    text.size();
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
			if (out.existed())
				std::fprintf(stderr, "ssd-health: %s (%s is left as it was)\n",
				    error.c_str(), opt.output->c_str());
			else
				std::fprintf(stderr, "ssd-health: %s\n", error.c_str());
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
				   "/sys/class/nvme are empty or missing, and no SCSI host in "
				   "/sys/class/scsi_host is a megaraid_sas controller)\n",
			    stderr);
	}
	const std::vector<std::string> &named = opt.devices.empty() ? scanned : opt.devices;
	// A MegaRAID controller stands for its physical drives; a drive named
	// in several ways is asked once.
	scsi_library scsi;
	std::vector<std::string> empty_controllers;
	const std::vector<std::string> devices = ssd_health::expand_controllers(scsi, named,
	    empty_controllers);
	for (const auto &c : empty_controllers)
		std::fprintf(stderr, "ssd-health: %s: the controller has no physical drives\n",
		    c.c_str());

	// Each device is rendered as soon as it is asked and then dropped, so
	// that the run's memory does not grow with the number of devices (the
	// JSON rendering keeps nothing; see report.h for what the table and
	// Prometheus text keep). A rendering that went on from the reserve is
	// whole, but the run ran out of memory: check_memory() stops it there.
	ssd_health::text_stream stream(write_to_output, &out);
	int status = 0;
	if (opt.list) {
		for (const auto &d : devices) {
			const ssd_health::listed_device listed = list_one(scsi, opt, d);
			stream.put(ssd_health::render_listing(std::span(&listed, 1)));
			// A table error fails the run, so that --list can check a drop-in.
			if (listed.error || listed.table_error ||
			    (listed.table && listed.table->errors_total > 0))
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
	const bool replacing = out.replacing() && out.existed();
	if (!out.finish(error)) {
		if (replacing)
			std::fprintf(stderr, "ssd-health: %s (%s is left as it was)\n",
			    error.c_str(), opt.output->c_str());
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
