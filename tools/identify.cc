// SPDX-License-Identifier: MIT
// ssd-health's identity step through libscsi: INQUIRY and the Unit Serial
// Number page of a device, REPORT LUNS of a MegaRAID controller.
#include "identify.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <string_view>
#include <sys/stat.h>
#include <unordered_set>

#include "libssd.h"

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

namespace ssd_health {

constexpr std::string_view megaraid_prefix = "megaraid:";

namespace {

// "megaraid:CONTROLLER[:N]" split as libscsi splits it: N follows the last
// colon, unless that holds a '/' or a '.', as the name of a controller
// description may and a drive id never does.
struct megaraid_name {
	std::string_view controller;
	std::optional<std::string_view> drive;
};

std::optional<megaraid_name> split_megaraid(std::string_view device)
{
	if (!device.starts_with(megaraid_prefix))
		return std::nullopt;
	const std::string_view rest = device.substr(megaraid_prefix.size());
	const size_t colon = rest.rfind(':');
	if (colon == std::string_view::npos ||
	    rest.substr(colon + 1).find_first_of("/.") != std::string_view::npos)
		return megaraid_name{ rest, std::nullopt };
	return megaraid_name{ rest.substr(0, colon), rest.substr(colon + 1) };
}

// A drive id or host number as libscsi reads it, decimal or 0x hex.
std::optional<unsigned> parse_id(std::string_view s)
{
	unsigned base = 10;
	if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
		s.remove_prefix(2);
		base = 16;
	}
	unsigned v = 0;
	const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v,
	    static_cast<int>(base));
	if (s.empty() || ec != std::errc() || end != s.data() + s.size() || s[0] == '-' ||
	    s[0] == '+')
		return std::nullopt;
	return v;
}

// The file @path names, by its device and inode number: one stat(), where
// resolving the path takes a readlink() per component. A path cannot hold a
// NUL, so the leading one keeps these apart from @path itself, the name when
// it names nothing (it then fails with its own reason).
std::string resolved(const std::string &path)
{
	struct stat st;
	if (stat(path.c_str(), &st) != 0)
		return path;
	std::string out(1, '\0');
	out += std::to_string(st.st_dev);
	out += ':';
	out += std::to_string(st.st_ino);
	return out;
}

// One name per drive however it was spelt: a file by its inode, a MegaRAID
// host and drive id by their numbers, an emulated controller by its
// description's inode.
std::string canonical_name(const std::string &device)
{
	const auto m = split_megaraid(device);
	if (!m)
		return resolved(device);
	const auto host = std::all_of(m->controller.begin(), m->controller.end(),
			      [](char c) { return c >= '0' && c <= '9'; })
	    ? parse_id(m->controller)
	    : std::nullopt;
	std::string out(megaraid_prefix);
	out += host ? std::to_string(*host) : resolved(std::string(m->controller));
	if (m->drive) {
		const auto id = parse_id(*m->drive);
		out += ':';
		out += id ? std::to_string(*id) : std::string(*m->drive);
	}
	return out;
}

} // namespace

bool is_controller(std::string_view device)
{
	const auto m = split_megaraid(device);
	return m && !m->drive;
}

namespace {

constexpr uint8_t inquiry_opcode = 0x12;
constexpr size_t inquiry_length = 36; // the standard part: the revision ends at byte 35
constexpr uint8_t unit_serial_number_page = 0x80;
constexpr size_t vpd_length = 4 + 252; // header and the longest serial number we keep
constexpr uint8_t report_luns_opcode = 0xA0;
constexpr size_t report_luns_length = 8 + 8 * 256; // header and a LUN per drive id

struct action_free {
	void operator()(libscsi_action_t *a) const noexcept { libscsi_action_free(a); }
};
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

// INQUIRY fields are fixed-width; a NUL ends the string libssd will see.
std::string inquiry_field(const uint8_t *p, size_t n)
{
	const auto *end = std::find(p, p + n, uint8_t{ 0 });
	return std::string(p, end);
}

// "0x" and two lower-case hex digits, without a printf(): a drive without a
// Unit Serial Number page has every run build one (its refusal's status).
std::string hex_byte(unsigned v)
{
	constexpr char digits[] = "0123456789abcdef";
	return { '0', 'x', digits[(v >> 4) & 0xfu], digits[v & 0xfu] };
}

failure scsi_failure(libscsi_hdl_t *hdl, status why, const char *what)
{
	if (libscsi_errno(hdl) == LIBSCSI_ENOMEM)
		why = status::no_memory;
	return failure{ why, std::string(what) + ": " + libscsi_errmsg(hdl) };
}

// Runs @action, a read into @data, on @tp: the bytes transferred, or none,
// with @st the status the target answered with (GOOD when the command could
// not be run or its length read: libscsi_errmsg() says why). What arrived is
// traced after the command block, like the library's own commands.
std::optional<size_t> exec_read(libscsi_target_t *tp, libscsi_action_t *action, const uint8_t *data,
    sam4_status_t &st)
{
	st = SAM4_STATUS_GOOD;
	if (libscsi_exec(action, tp) != 0)
		return std::nullopt;
	st = libscsi_action_get_status(action);
	if (st != SAM4_STATUS_GOOD)
		return std::nullopt;
	size_t got = 0;
	if (libscsi_action_get_buffer(action, nullptr, nullptr, &got) != 0)
		return std::nullopt;
	ssd_dprintf("%s: returned data buffer\n", "ssd-health");
	ssd_dump(nullptr, data, got);
	return got;
}

// exec_read() with its failure told: @why with @what, and the status the
// @who answered with when not GOOD.
std::variant<failure, size_t> run_read(libscsi_hdl_t *hdl, libscsi_target_t *tp,
    libscsi_action_t *action, const uint8_t *data, status why, const char *what, const char *who)
{
	sam4_status_t st;
	if (const auto got = exec_read(tp, action, data, st))
		return *got;
	if (st != SAM4_STATUS_GOOD)
		return failure{ why,
			std::string(what) + ": the " + who + " answered with status " +
			    hex_byte(st) };
	return scsi_failure(hdl, why, what);
}

// An INQUIRY with @evpd and @page into @data, or null when it cannot be
// allocated. Its command block is traced like the library's own commands,
// so --debug shows every command of a drive.
scsi_action inquiry_action(libscsi_hdl_t *hdl, const std::string &device, bool evpd, uint8_t page,
    uint8_t *data, size_t size)
{
	scsi_action action(libscsi_action_alloc(hdl, inquiry_opcode,
	    LIBSCSI_AF_READ | LIBSCSI_AF_SILENT, data, size));
	if (!action)
		return action;
	uint8_t *cdb = libscsi_action_get_cdb(action.get());
	cdb[1] = evpd ? 0x01 : 0x00;
	cdb[2] = page;
	cdb[3] = static_cast<uint8_t>(size >> 8);
	cdb[4] = static_cast<uint8_t>(size & 0xff);
	ssd_dprintf("%s: INQUIRY%s of %s: cdb\n", "ssd-health", evpd ? " (page 0x80)" : "",
	    device.c_str());
	ssd_dump(nullptr, cdb, libscsi_action_get_cdblen(action.get()));
	return action;
}

// Sends a standard INQUIRY into @data; returns the bytes transferred, or
// the failure.
std::variant<failure, size_t> issue_inquiry(libscsi_hdl_t *hdl, libscsi_target_t *tp,
    const std::string &device, uint8_t *data, size_t size)
{
	const char *what = "INQUIRY failed";
	const scsi_action action = inquiry_action(hdl, device, false, 0, data, size);
	if (!action)
		return scsi_failure(hdl, status::command_failed, what);
	return run_read(hdl, tp, action.get(), data, status::command_failed, what, "device");
}

// The Unit Serial Number page's serial, trimmed of spaces and NULs; none
// when the drive has no such page or its answer does not fit the standard.
std::optional<std::string> fetch_serial(libscsi_hdl_t *hdl, libscsi_target_t *tp,
    const std::string &device)
{
	uint8_t data[vpd_length] = {};
	const scsi_action action = inquiry_action(hdl, device, true, unit_serial_number_page, data,
	    sizeof data);
	// A drive that cannot give the page has no serial: why is not told.
	sam4_status_t st;
	const auto n = action ? exec_read(tp, action.get(), data, st) : std::nullopt;
	if (!n || *n < 4 || data[1] != unit_serial_number_page)
		return std::nullopt;
	const size_t len = std::min<size_t>(*n - 4, (size_t{ data[2] } << 8) | data[3]);
	std::string_view serial(reinterpret_cast<const char *>(data + 4), len);
	const auto first = serial.find_first_not_of(std::string_view(" \0", 2));
	if (first == std::string_view::npos)
		return std::nullopt;
	serial = serial.substr(first,
	    serial.find_last_not_of(std::string_view(" \0", 2)) - first + 1);
	return std::string(serial);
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
	const auto ran = run_read(hdl, tp, action.get(), data.data(), status::open_failed, what,
	    "controller");
	if (const auto *f = std::get_if<failure>(&ran))
		return *f;
	const size_t got = std::get<size_t>(ran);
	if (got < 8)
		return failure{ status::malformed,
			std::string(what) + ": the answer is too short" };
	const size_t listed = (size_t{ data[0] } << 24) | (size_t{ data[1] } << 16) |
	    (size_t{ data[2] } << 8) | data[3];
	std::vector<std::string> drives;
	// Single-level LUNs of peripheral addressing: byte 1 is the drive id.
	for (size_t at = 8; at + 8 <= got && at < 8 + listed; at += 8)
		if (data[at] == 0)
			drives.push_back(device + ":" + std::to_string(data[at + 1]));
	return drives;
}

// Opens @device through libscsi; unless @ask is false, sends a standard
// INQUIRY for vendor, product and revision and asks for the serial number.
// Returns the identity (empty without @ask), or the failure.
std::variant<failure, identity> inquire(libscsi_hdl_t *hdl, const std::string &device, bool ask)
{
	// A controller left in the list is one whose drives could not be listed.
	if (is_controller(device)) {
		auto drives = controller_drives(hdl, device);
		if (const auto *f = std::get_if<failure>(&drives))
			return *f;
		return failure{ status::open_failed, "a MegaRAID controller: ask its drives" };
	}
	libscsi_target_t *tp = libscsi_open(hdl, nullptr, device.c_str());
	if (tp == nullptr)
		return scsi_failure(hdl, status::open_failed, "cannot open device");
	const scsi_target target(hdl, tp);
	if (!ask)
		return identity{};

	uint8_t data[inquiry_length] = {};
	const auto got = issue_inquiry(hdl, tp, device, data, sizeof data);
	if (const auto *f = std::get_if<failure>(&got))
		return *f;
	const size_t n = std::get<size_t>(got);
	if (n < 32)
		return failure{ status::malformed,
			"INQUIRY failed: the device returned " + std::to_string(n) +
			    " bytes, too short for vendor and product" };
	identity id{ inquiry_field(data + 8, 8), inquiry_field(data + 16, 16), std::nullopt,
		std::nullopt };
	if (n >= inquiry_length)
		id.revision = inquiry_field(data + 32, 4);
	id.serial = fetch_serial(hdl, tp, device);
	return id;
}

} // namespace

scsi_library::~scsi_library()
{
	if (hdl_ != nullptr)
		libscsi_fini(hdl_);
}

libscsi_hdl_t *scsi_library::get()
{
	if (!tried_) {
		tried_ = true;
		libscsi_errno_t err = LIBSCSI_ENONE;
		hdl_ = libscsi_init(LIBSCSI_VERSION, &err);
		if (hdl_ == nullptr) {
			why_status_ = err == LIBSCSI_ENOMEM ? status::no_memory
							    : status::open_failed;
			why_ = "cannot initialise the SCSI access library: " +
			    std::string(err == LIBSCSI_ENOMEM ? "out of memory"
				    : err == LIBSCSI_EVERSION
				    ? "interface version not supported"
				    : "error " + std::to_string(static_cast<int>(err)));
		}
	}
	return hdl_;
}

failure scsi_library::why() const
{
	return failure{ why_status_, why_ };
}

std::vector<std::string> expand_controllers(scsi_library &scsi,
    const std::vector<std::string> &devices, std::vector<std::string> &empty)
{
	std::vector<std::string> out;
	out.reserve(devices.size());
	// The names seen, in one growing arena dropped at return rather than a
	// node allocation per drive.
	std::pmr::monotonic_buffer_resource arena;
	std::pmr::unordered_set<std::pmr::string> seen(&arena);
	const auto add = [&](const std::string &d) {
		if (seen.emplace(canonical_name(d)).second)
			out.push_back(d);
	};
	for (const auto &d : devices) {
		libscsi_hdl_t *hdl = is_controller(d) ? scsi.get() : nullptr;
		if (hdl != nullptr) {
			auto drives = controller_drives(hdl, d);
			if (auto *list = std::get_if<std::vector<std::string>>(&drives)) {
				if (list->empty())
					empty.push_back(d);
				for (const auto &drive : *list)
					add(drive);
				continue;
			}
		}
		add(d);
	}
	return out;
}

std::variant<failure, identity> identify(scsi_library &scsi,
    const std::optional<std::string> &vendor, const std::optional<std::string> &product,
    const std::string &device)
{
	libscsi_hdl_t *hdl = scsi.get();
	if (hdl == nullptr)
		return scsi.why();
	auto answer = inquire(hdl, device, !(vendor && product));
	if (auto *id = std::get_if<identity>(&answer)) {
		if (vendor)
			id->vendor = *vendor;
		if (product)
			id->product = *product;
	}
	return answer;
}

} // namespace ssd_health
