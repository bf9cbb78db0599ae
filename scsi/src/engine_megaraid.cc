// SPDX-License-Identifier: MIT
// The megaraid engine: SCSI commands to the physical drives behind a
// MegaRAID controller, as MFI pass-through frames through the firmware
// ioctl of Linux's megaraid_sas driver (or an emulated controller).
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "emu_megaraid.h"
#include "fd_guard.h"
#include "libscsi_impl.h"
#include "megaraid_abi.h"
#include "scsi_reply.h"
#include "text_view.h"

namespace {

using libscsi::sub;
using std::string_view;

constexpr string_view prefix = "megaraid:";
constexpr uint16_t command_timeout_s = 60;

constexpr uint8_t op_report_luns = 0xA0;

struct megaraid_target {
	int fd; // the driver's node; -1 for an emulated controller
	int (*ioctl)(int fd, unsigned long request, void *arg);
	libscsi::emu_controller *emu; // or null
	uint16_t host;
	int drive; // the physical drive id; -1 for the controller itself
};

int real_ioctl(int fd, unsigned long request, void *arg)
{
	return ioctl(fd, request, arg);
}

const libscsi::megaraid_system system_paths = {
	libscsi::mfi::node_path,
	"/proc/devices",
	"/sys",
	real_ioctl,
};

bool all_digits(string_view s)
{
	return !s.empty() &&
	    std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "megaraid:CONTROLLER[:N]": the controller part and the drive id (-1 without).
struct address {
	string_view controller;
	int drive;
};

// N is what follows the last colon, unless that holds a '/' or a '.', as the
// name of a controller description may and a drive id never does. N is
// decimal or 0x hex, as the ids of a controller description are.
int parse_target(libscsi_hdl_t *hdl, const char *target, address *out)
{
	string_view rest = sub(target, prefix.size());
	size_t colon = rest.rfind(':');
	out->controller = rest;
	out->drive = -1;
	if (colon != string_view::npos &&
	    sub(rest, colon + 1).find_first_of("/.") == string_view::npos) {
		string_view id_text = sub(rest, colon + 1);
		unsigned id = 0;
		// The pass-through frame has one byte for the target id.
		if (!libscsi::parse_number(id_text, 255, &id))
			return libscsi::set_error(hdl, LIBSCSI_EINVAL,
			    "%s: physical drive ids go from 0 to 255, decimal or 0x hex, not \"%.*s\"",
			    target, static_cast<int>(id_text.size()), id_text.data());
		out->controller = sub(rest, 0, colon);
		out->drive = static_cast<int>(id);
	}
	if (out->controller.empty())
		return libscsi::set_error(hdl, LIBSCSI_EINVAL,
		    "%s: expected megaraid:H:N (SCSI host H, physical drive N), megaraid:H, or a "
		    "controller description in place of H",
		    target);
	return 0;
}

// Reads at most @size - 1 bytes of the file at @path into @buf, NUL-terminated;
// returns the length, or -1 with errno.
ssize_t read_small_file(const char *path, char *buf, size_t size)
{
	libscsi::fd_guard fd(open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
	if (fd.get() < 0)
		return -1;
	size_t len = 0;
	while (len + 1 < size) {
		ssize_t n = read(fd.get(), buf + len, size - 1 - len);
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0)
			return -1;
		if (n == 0)
			break;
		len += static_cast<size_t>(n);
	}
	buf[len] = '\0';
	return static_cast<ssize_t>(len);
}

// The SCSI host must be one of the driver's: its proc_name says which driver it is.
int check_host(libscsi_hdl_t *hdl, const char *target, const libscsi::megaraid_system &sys,
    unsigned host)
{
	char path[512], name[64];
	std::snprintf(path, sizeof path, "%s/class/scsi_host/host%u/proc_name", sys.sysfs, host);
	ssize_t n = read_small_file(path, name, sizeof name);
	if (n < 0) {
		char why[128];
		return libscsi::set_error(hdl, LIBSCSI_ENOTSUP, "%s: no SCSI host %u (%s: %s)",
		    target, host, path, libscsi::os_error_text(errno, why, sizeof why));
	}
	string_view driver(name, static_cast<size_t>(n));
	if (driver.ends_with('\n'))
		driver.remove_suffix(1);
	if (driver != libscsi::mfi::proc_name)
		return libscsi::set_error(hdl, LIBSCSI_ENOTSUP,
		    "%s: SCSI host %u is not a MegaRAID controller (its driver is \"%.*s\")",
		    target, host, static_cast<int>(driver.size()), driver.data());
	return 0;
}

// The major number the driver registered its character device under, from
// the "Character devices:" part of /proc/devices; 0 when it is not there.
unsigned driver_major(const char *text)
{
	string_view rest(text);
	bool chars = false;
	while (!rest.empty()) {
		size_t nl = rest.find('\n');
		string_view line = libscsi::trim(sub(rest, 0, nl));
		rest = nl == string_view::npos ? string_view() : sub(rest, nl + 1);
		if (line == "Character devices:") {
			chars = true;
			continue;
		}
		if (line.empty() || line.back() == ':') {
			chars = false;
			continue;
		}
		string_view number = libscsi::first_word(line);
		string_view name = libscsi::trim(sub(line, number.size()));
		unsigned major = 0;
		if (chars && name == libscsi::mfi::chrdev_name &&
		    libscsi::parse_number(number, 4095, &major) && major > 0)
			return major;
	}
	return 0;
}

// Opens the driver's node, creating it when it is missing: the driver
// registers a major number only, and udev makes no node for it.
int open_node(libscsi_hdl_t *hdl, const char *target, const libscsi::megaraid_system &sys, int *fdp)
{
	char text[16384];
	if (read_small_file(sys.proc_devices, text, sizeof text) < 0)
		return libscsi::os_failure(hdl, "cannot read", sys.proc_devices, errno);
	unsigned major = driver_major(text);
	if (major == 0)
		return libscsi::set_error(hdl, LIBSCSI_ENOTSUP,
		    "%s: the megaraid_sas driver's character device (%s) is not in %s: is the "
		    "driver loaded?",
		    target, libscsi::mfi::chrdev_name, sys.proc_devices);
	constexpr int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
	int node = open(sys.node, flags);
	if (node < 0 && errno == ENOENT) {
		if (mknod(sys.node, S_IFCHR | 0600, makedev(major, 0)) != 0 && errno != EEXIST) {
			char why[128];
			return libscsi::set_error(hdl, LIBSCSI_ESYS,
			    "cannot create %s: %s (as root: mknod -m 0600 %s c %u 0)", sys.node,
			    libscsi::os_error_text(errno, why, sizeof why), sys.node, major);
		}
		node = open(sys.node, flags);
	}
	libscsi::fd_guard fd(node);
	if (fd.get() < 0)
		return libscsi::os_failure(hdl, "cannot open", sys.node, errno);
	// Decided on the opened node: it must be the driver's.
	struct stat st;
	if (fstat(fd.get(), &st) != 0)
		return libscsi::os_failure(hdl, "cannot examine", sys.node, errno);
	if (!S_ISCHR(st.st_mode) || major(st.st_rdev) != major)
		return libscsi::set_error(hdl, LIBSCSI_ENOTSUP,
		    "%s: not the megaraid_sas driver's node (a character device of major %u)",
		    sys.node, major);
	*fdp = fd.release();
	return 0;
}

int store_target(libscsi_hdl_t *hdl, const char *target, const megaraid_target &mt, void **statep)
{
	auto *p = static_cast<megaraid_target *>(std::malloc(sizeof(megaraid_target)));
	if (p == nullptr) {
		if (mt.fd >= 0)
			close(mt.fd);
		libscsi::emu_controller_free(mt.emu);
		return libscsi::set_error(hdl, LIBSCSI_ENOMEM, "cannot allocate a target for %s",
		    target);
	}
	*p = mt;
	*statep = p;
	return 0;
}

void megaraid_close(void *state)
{
	auto *mt = static_cast<megaraid_target *>(state);
	if (mt->fd >= 0)
		close(mt->fd);
	libscsi::emu_controller_free(mt->emu);
	std::free(mt);
}

// Hands one packet to the controller; 0 or the errno value of a failed ioctl.
int submit(megaraid_target *mt, libscsi::mfi::ioc_packet *ioc)
{
	if (mt->emu != nullptr)
		return libscsi::emu_controller_submit(mt->emu, ioc);
	while (mt->ioctl(mt->fd, libscsi::mfi::ioc_firmware, ioc) != 0) {
		if (errno != EINTR)
			return errno != 0 ? errno : EIO;
	}
	return 0;
}

// "MegaRAID controller H", or the emulated one, for messages.
const char *controller_name(const megaraid_target *mt, char *buf, size_t size)
{
	if (mt->emu != nullptr)
		return "the emulated MegaRAID controller";
	std::snprintf(buf, size, "MegaRAID controller %u", static_cast<unsigned>(mt->host));
	return buf;
}

int ioctl_failure(libscsi_hdl_t *hdl, const megaraid_target *mt, int err)
{
	char text[128], name[64];
	return libscsi::set_error(hdl, LIBSCSI_ESYS, "the firmware ioctl for %s failed: %s",
	    controller_name(mt, name, sizeof name), libscsi::os_error_text(err, text, sizeof text));
}

const char *mfi_status_name(uint8_t status)
{
	namespace mfi = libscsi::mfi;
	switch (status) {
	case mfi::stat_invalid_cmd:
		return "invalid command";
	case mfi::stat_invalid_dcmd:
		return "invalid DCMD";
	case mfi::stat_invalid_parameter:
		return "invalid parameter";
	case mfi::stat_device_not_found:
		return "device not found";
	case mfi::stat_scsi_io_failed:
		return "SCSI IO failed";
	case mfi::stat_invalid_status:
		return "no status returned";
	default:
		return "refused";
	}
}

int frame_failure(libscsi_hdl_t *hdl, const megaraid_target *mt, const char *what, uint8_t status)
{
	char name[64];
	const char *controller = controller_name(mt, name, sizeof name);
	if (status == libscsi::mfi::stat_device_not_found && mt->drive >= 0)
		return libscsi::set_error(hdl, LIBSCSI_ETRANSPORT,
		    "%s has no physical drive %d (MFI status 0x%02x, %s)", controller, mt->drive,
		    static_cast<unsigned>(status), mfi_status_name(status));
	return libscsi::set_error(hdl, LIBSCSI_ETRANSPORT,
	    "%s: %s ended with MFI status 0x%02x (%s)", controller, what,
	    static_cast<unsigned>(status), mfi_status_name(status));
}

int unknown_ending(libscsi_hdl_t *hdl, const megaraid_target *mt)
{
	char name[64];
	return libscsi::set_error(hdl, LIBSCSI_ETRANSPORT,
	    "%s: physical drive %d ended the command with an error and neither its status nor "
	    "sense data came back",
	    controller_name(mt, name, sizeof name), mt->drive);
}

int pass_through(libscsi_hdl_t *hdl, megaraid_target *mt, libscsi_action_t *ap)
{
	namespace mfi = libscsi::mfi;
	mfi::ioc_packet ioc;
	std::memset(&ioc, 0, sizeof ioc);
	uint8_t *f = ioc.frame;
	bool read = (ap->flags & LIBSCSI_AF_READ) != 0 && ap->len > 0;
	bool write = (ap->flags & LIBSCSI_AF_WRITE) != 0 && ap->len > 0;
	f[mfi::hdr_cmd] = mfi::cmd_pd_scsi_io;
	f[mfi::hdr_sense_len] = static_cast<uint8_t>(sizeof ap->sense);
	// Set to values the controller never returns, so that fields it leaves
	// alone are known as such: the driver copies back only cmd_status.
	f[mfi::hdr_cmd_status] = mfi::stat_invalid_status;
	f[mfi::hdr_scsi_status] = 0xFF;
	f[mfi::hdr_target_id] = static_cast<uint8_t>(mt->drive);
	f[mfi::hdr_cdb_len] = static_cast<uint8_t>(ap->cdblen);
	f[mfi::hdr_sge_count] = ap->len > 0 ? 1 : 0;
	mfi::put_le16(f + mfi::hdr_flags,
	    read	? mfi::flag_dir_read
		: write ? mfi::flag_dir_write
			: mfi::flag_dir_none);
	mfi::put_le16(f + mfi::hdr_timeout, command_timeout_s);
	mfi::put_le32(f + mfi::hdr_data_xfer_len, static_cast<uint32_t>(ap->len));
	std::memcpy(f + mfi::pthru_cdb, ap->cdb, ap->cdblen);
	// The driver reads the sense buffer's address from the frame as a pointer.
	std::memset(ap->sense, 0, sizeof ap->sense);
	uint8_t *sense_addr = ap->sense;
	std::memcpy(f + mfi::pthru_sense_addr, &sense_addr, sizeof sense_addr);
	ioc.host_no = mt->host;
	ioc.sgl_off = mfi::pthru_sgl;
	ioc.sense_off = mfi::pthru_sense_addr;
	ioc.sense_len = sizeof ap->sense;
	if (ap->len > 0) {
		ioc.sge_count = 1;
		ioc.sgl[0].iov_base = ap->buf;
		ioc.sgl[0].iov_len = ap->len;
	}
	// The driver copies the whole buffer back, written or not: bytes the
	// drive did not send read as zeros, not as what the caller left there.
	if (read)
		std::memset(ap->buf, 0, ap->len);

	if (int err = submit(mt, &ioc); err != 0)
		return ioctl_failure(hdl, mt, err);

	uint8_t status = f[mfi::hdr_cmd_status];
	uint8_t scsi = f[mfi::hdr_scsi_status];
	// The driver copies the whole sense buffer back and not its length.
	size_t senselen = libscsi::sense_length(ap->sense, sizeof ap->sense);
	switch (status) {
	case mfi::stat_ok:
		// No residual comes back: the whole buffer counts as transferred.
		ap->status = SAM4_STATUS_GOOD;
		ap->transferred = ap->len;
		ap->senselen = 0;
		return 0;
	case mfi::stat_scsi_done_with_error:
		// The driver does not copy the SCSI status back; a controller that
		// does gives it, otherwise sense data means CHECK CONDITION.
		if (scsi != 0xFF && scsi != SAM4_STATUS_GOOD && scsi <= 0x7F)
			ap->status = scsi;
		else if (senselen > 0)
			ap->status = SAM4_STATUS_CHECK_CONDITION;
		else
			return unknown_ending(hdl, mt);
		ap->transferred = 0;
		ap->senselen = senselen;
		return 0;
	case mfi::stat_scsi_reservation_conflict:
		ap->status = SAM4_STATUS_RESERVATION_CONFLICT;
		ap->transferred = 0;
		ap->senselen = 0;
		return 0;
	default:
		return frame_failure(hdl, mt, "the pass-through frame", status);
	}
}

void refuse_command(libscsi_action_t *ap)
{
	libscsi::scsi_reply r{};
	libscsi::illegal_request(&r, libscsi::asc_invalid_opcode);
	libscsi::take_reply(ap, r);
}

// The controller itself answers REPORT LUNS with its physical disks (SCSI
// device type 0), one single-level LUN each, from the firmware's PD list.
int report_luns(libscsi_hdl_t *hdl, megaraid_target *mt, libscsi_action_t *ap)
{
	namespace mfi = libscsi::mfi;
	constexpr size_t list_len = mfi::pd_list_header + mfi::max_pd * mfi::pd_address_len;
	auto *list = static_cast<uint8_t *>(std::calloc(1, list_len));
	if (list == nullptr)
		return libscsi::set_error(hdl, LIBSCSI_ENOMEM, "cannot allocate a PD list");
	mfi::ioc_packet ioc;
	std::memset(&ioc, 0, sizeof ioc);
	uint8_t *f = ioc.frame;
	f[mfi::hdr_cmd] = mfi::cmd_dcmd;
	f[mfi::hdr_cmd_status] = mfi::stat_invalid_status;
	f[mfi::hdr_sge_count] = 1;
	mfi::put_le16(f + mfi::hdr_flags, mfi::flag_dir_read);
	mfi::put_le16(f + mfi::hdr_timeout, command_timeout_s);
	mfi::put_le32(f + mfi::hdr_data_xfer_len, static_cast<uint32_t>(list_len));
	mfi::put_le32(f + mfi::dcmd_opcode, mfi::dcmd_pd_list_query);
	f[mfi::dcmd_mbox] = mfi::pd_query_type_all;
	ioc.host_no = mt->host;
	ioc.sgl_off = mfi::dcmd_sgl;
	ioc.sge_count = 1;
	ioc.sgl[0].iov_base = list;
	ioc.sgl[0].iov_len = list_len;
	if (int err = submit(mt, &ioc); err != 0) {
		std::free(list);
		return ioctl_failure(hdl, mt, err);
	}
	if (f[mfi::hdr_cmd_status] != mfi::stat_ok) {
		std::free(list);
		return frame_failure(hdl, mt, "the PD list query", f[mfi::hdr_cmd_status]);
	}
	// Each id once, in ascending order, whatever the firmware's order.
	bool disk[mfi::max_pd] = {};
	size_t count = std::min<size_t>(mfi::get_le32(list + 4), mfi::max_pd);
	for (size_t i = 0; i < count; i++) {
		const uint8_t *e = list + mfi::pd_list_header + i * mfi::pd_address_len;
		unsigned id = mfi::get_le16(e + mfi::pd_address_device_id);
		if (id < mfi::max_pd && e[mfi::pd_address_scsi_dev_type] == 0x00)
			disk[id] = true;
	}
	std::free(list);

	size_t alloc = static_cast<size_t>(ap->cdb[6]) << 24 |
	    static_cast<size_t>(ap->cdb[7]) << 16 | static_cast<size_t>(ap->cdb[8]) << 8 |
	    ap->cdb[9];
	size_t room = (ap->flags & LIBSCSI_AF_READ) != 0 ? std::min(ap->len, alloc) : 0;
	size_t at = 8; // the LUN list follows an 8-byte header
	for (unsigned id = 0; id < mfi::max_pd; id++) {
		if (!disk[id])
			continue;
		const uint8_t lun[8] = { 0, static_cast<uint8_t>(id) };
		for (size_t i = 0; i < sizeof lun; i++)
			if (at + i < room)
				ap->buf[at + i] = lun[i];
		at += sizeof lun;
	}
	const uint32_t list_bytes = static_cast<uint32_t>(at - 8);
	const uint8_t header[8] = { static_cast<uint8_t>(list_bytes >> 24),
		static_cast<uint8_t>(list_bytes >> 16), static_cast<uint8_t>(list_bytes >> 8),
		static_cast<uint8_t>(list_bytes) };
	if (room > 0)
		std::memcpy(ap->buf, header, std::min(room, sizeof header));
	ap->status = SAM4_STATUS_GOOD;
	ap->transferred = std::min(room, at);
	ap->senselen = 0;
	return 0;
}

int megaraid_exec(libscsi_hdl_t *hdl, void *state, libscsi_action_t *ap)
{
	auto *mt = static_cast<megaraid_target *>(state);
	if (mt->drive >= 0)
		return pass_through(hdl, mt, ap);
	if (ap->cdb[0] == op_report_luns)
		return report_luns(hdl, mt, ap);
	refuse_command(ap);
	return 0;
}

int megaraid_open(libscsi_hdl_t *hdl, const char *target, void **statep)
{
	return libscsi::megaraid_open_with(hdl, target, system_paths, statep);
}

} // namespace

bool libscsi::is_megaraid_target(const char *target)
{
	return string_view(target).starts_with(prefix);
}

int libscsi::megaraid_open_with(libscsi_hdl_t *hdl, const char *target, const megaraid_system &sys,
    void **statep)
{
	if (!is_megaraid_target(target))
		return set_error(hdl, LIBSCSI_EINVAL,
		    "%s: expected megaraid:H:N (SCSI host H, physical drive N)", target);
	address a;
	if (parse_target(hdl, target, &a) != 0)
		return -1;
	megaraid_target mt{ -1, sys.ioctl, nullptr, 0, a.drive };
	unsigned host = 0;
	if (!all_digits(a.controller)) {
		// An emulated controller: the controller part names its description.
		char path[4096];
		if (a.controller.size() >= sizeof path)
			return set_error(hdl, LIBSCSI_EINVAL, "%s: the path is too long", target);
		std::memcpy(path, a.controller.data(), a.controller.size());
		path[a.controller.size()] = '\0';
		if (emu_controller_open(hdl, path, a.drive, &mt.emu) != 0)
			return -1;
		return store_target(hdl, target, mt, statep);
	}
	if (!parse_number(a.controller, 0xFFFF, &host))
		return set_error(hdl, LIBSCSI_EINVAL, "%s: SCSI host numbers go up to 65535",
		    target);
	mt.host = static_cast<uint16_t>(host);
	if (check_host(hdl, target, sys, host) != 0 || open_node(hdl, target, sys, &mt.fd) != 0)
		return -1;
	return store_target(hdl, target, mt, statep);
}

const libscsi::engine_ops libscsi::megaraid_engine = {
	"megaraid",
	megaraid_open,
	megaraid_close,
	megaraid_exec,
};
