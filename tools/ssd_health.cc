// SPDX-License-Identifier: MIT
// ssd-health: asks libssd for the endurance and use case of SCSI devices and
// emulated drives, and prints the answers as a table, JSON or Prometheus text.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "libscsi.h"
#include "libssd.h"

#include "options.h"
#include "report.h"

namespace {

using ssd_health::device_result;
using ssd_health::failure;

constexpr uint8_t inquiry_opcode = 0x12;
constexpr size_t inquiry_length = 36;	// the standard part: vendor and product end at byte 31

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

// Opens @device through libscsi and sends a standard INQUIRY; returns the
// vendor and product, or the failure in words.
std::variant<failure, identity> inquire(libscsi_hdl_t *hdl, const std::string &device)
{
	const auto failed = [](std::string why) { return failure{std::nullopt, std::move(why)}; };

	libscsi_target_t *tp = libscsi_open(hdl, nullptr, device.c_str());
	if (tp == nullptr)
		return failed(std::string("cannot open device: ") + libscsi_errmsg(hdl));
	const scsi_target target(hdl, tp);

	uint8_t data[inquiry_length] = {};
	scsi_action action(libscsi_action_alloc(hdl, inquiry_opcode,
	    LIBSCSI_AF_READ | LIBSCSI_AF_SILENT, data, sizeof data));
	if (!action)
		return failed(std::string("INQUIRY failed: ") + libscsi_errmsg(hdl));
	uint8_t *cdb = libscsi_action_get_cdb(action.get());
	cdb[3] = static_cast<uint8_t>(sizeof data >> 8);
	cdb[4] = static_cast<uint8_t>(sizeof data & 0xff);
	// Traced like the library's own commands, so --debug shows all three.
	ssd_dprintf("%s: INQUIRY of %s: cdb\n", "ssd-health", device.c_str());
	ssd_dump(nullptr, cdb, libscsi_action_get_cdblen(action.get()));

	if (libscsi_exec(action.get(), target.get()) != 0)
		return failed(std::string("INQUIRY failed: ") + libscsi_errmsg(hdl));
	const sam4_status_t status = libscsi_action_get_status(action.get());
	if (status != SAM4_STATUS_GOOD)
		return failed("INQUIRY failed: the device answered with status " + hex_byte(status));
	size_t got = 0;
	if (libscsi_action_get_buffer(action.get(), nullptr, nullptr, &got) != 0)
		return failed(std::string("INQUIRY failed: ") + libscsi_errmsg(hdl));
	ssd_dprintf("%s: returned data buffer\n", "ssd-health");
	ssd_dump(nullptr, data, got);
	if (got < 32)
		return failed("INQUIRY failed: the device returned " + std::to_string(got) +
			      " bytes, too short for vendor and product");
	return identity{inquiry_field(data + 8, 8), inquiry_field(data + 16, 16)};
}

failure library_failure(int code)
{
	return failure{code, ssd_errmsg(code)};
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
			if (!hdl_)
				why_ = "cannot initialise the SCSI access library: " +
				       std::string(err == LIBSCSI_ENOMEM ? "out of memory" :
						   err == LIBSCSI_EVERSION ? "interface version not supported" :
						   "error " + std::to_string(static_cast<int>(err)));
		}
		return hdl_.get();
	}
	const std::string &why() const { return why_; }

private:
	bool tried_ = false;
	scsi_handle hdl_;
	std::string why_;
};

device_result ask(scsi_library &scsi, const ssd_health::options &opt, const std::string &device)
{
	device_result r;
	r.device = device;
	const auto fail_both = [&r](const failure &f) {
		r.endurance = f;
		r.use_case = f;
		return r;
	};

	if (opt.vendor && opt.product) {
		r.vendor = opt.vendor;
		r.product = opt.product;
	} else {
		libscsi_hdl_t *hdl = scsi.get();
		if (hdl == nullptr)
			return fail_both(failure{std::nullopt, scsi.why()});
		auto answer = inquire(hdl, device);
		if (const auto *f = std::get_if<failure>(&answer))
			return fail_both(*f);
		auto &id = std::get<identity>(answer);
		r.vendor = opt.vendor ? *opt.vendor : std::move(id.vendor);
		r.product = opt.product ? *opt.product : std::move(id.product);
	}

	int err = 0;
	ssd_handle hdl(ssd_open(r.vendor->c_str(), r.product->c_str(), device.c_str(), &err));
	if (!hdl)
		return fail_both(library_failure(err));

	uint_t percent = 0;
	if (const int rc = ssd_get_endurance(hdl.get(), &percent); rc == 0)
		r.endurance = static_cast<unsigned>(percent);
	else
		r.endurance = library_failure(rc);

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

// /dev/sgN for every entry of /sys/class/scsi_generic, in numeric order.
std::vector<std::string> scsi_generic_devices()
{
	std::vector<std::string> names;
	std::error_code ec;
	for (std::filesystem::directory_iterator it("/sys/class/scsi_generic", ec), end;
	     !ec && it != end; it.increment(ec))
		names.push_back(it->path().filename().string());
	std::sort(names.begin(), names.end(), [](const std::string &a, const std::string &b) {
		return a.size() != b.size() ? a.size() < b.size() : a < b;
	});
	for (auto &n : names)
		n = "/dev/" + n;
	return names;
}

std::string render(ssd_health::output_format format, std::span<const device_result> results)
{
	switch (format) {
	case ssd_health::output_format::json:
		return ssd_health::render_json(results);
	case ssd_health::output_format::prometheus:
		return ssd_health::render_prometheus(results);
	case ssd_health::output_format::table:
		break;
	}
	return ssd_health::render_table(results);
}

int run(int argc, char **argv)
{
	ssd_health::options opt;
	try {
		const std::vector<std::string_view> args(argv + std::min(argc, 1), argv + argc);
		opt = ssd_health::parse_options(args);
	} catch (const ssd_health::usage_error &e) {
		std::cerr << "ssd-health: " << e.what() << "\nTry 'ssd-health --help'.\n";
		return 2;
	}
	if (opt.help) {
		std::cout << ssd_health::help_text << std::flush;
		return std::cout ? 0 : 1;
	}
	if (opt.debug)
		ssd_set_debug(B_TRUE);

	std::vector<std::string> devices = opt.devices;
	if (devices.empty()) {
		devices = scsi_generic_devices();
		if (devices.empty())
			std::cerr << "ssd-health: no SCSI generic devices found "
				     "(/sys/class/scsi_generic is empty or missing)\n";
	}

	scsi_library scsi;
	std::vector<device_result> results;
	for (const auto &d : devices)
		results.push_back(ask(scsi, opt, d));

	std::cout << render(opt.format, results) << std::flush;
	if (!std::cout) {
		std::cerr << "ssd-health: cannot write to standard output\n";
		return 1;
	}
	return ssd_health::exit_status(results);
}

} // namespace

int main(int argc, char **argv)
{
	try {
		return run(argc, argv);
	} catch (const std::exception &e) {
		std::cerr << "ssd-health: " << e.what() << "\n";
	} catch (...) {
		std::cerr << "ssd-health: unexpected failure\n";
	}
	return 1;
}
