// SPDX-License-Identifier: MIT
// libscsi's megaraid engine over a scripted stand-in for the driver's
// firmware ioctl and made-up /proc, /sys and /dev paths: the frames it
// builds, byte by byte, how it reads what the driver copies back, and why
// it refuses targets.
#include "libscsi.h"
#include "captured_sense.h"
#include "hex_data.h"
#include "libscsi_impl.h"
#include "megaraid_abi.h"
#include "megaraid_standin.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
namespace mfi = libscsi::mfi;
using bytes = std::vector<uint8_t>;
using megaraid_standin::step;

// The parent directories come first because ofstream creates a file but not the directories above
// it. The temporary stream is closed at the end of its statement, so the text is on disk when the
// function returns.
void write_file(const fs::path &p, const std::string &text)
{
	fs::create_directories(p.parent_path());
	std::ofstream(p) << text;
}

// Sense data: fixed format, ILLEGAL REQUEST, INVALID FIELD IN CDB.
const bytes fixed_sense = { 0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x24, 0, 0, 0, 0, 0 };

// SetUp lays out the made-up files and makes the handle, open() or open_drive() fills target_, and
// exec() runs a command whose results transferred(), sense() and errmsg() then read. Answers have
// to be scripted before the exec() that consumes them. target_.state stays null until an open
// succeeds, and TearDown relies on that to know whether there is a target to close.
class MegaraidEngine : public ::testing::Test {
protected:
	void SetUp() override
	{
		// The process id keeps test programs that run at the same time out of each other's files.
		// proc_ and sys_ spell out the same directory on their own, because member initialisers
		// run before SetUp sets root_; the three have to change together.
		root_ = fs::path(::testing::TempDir()) / ("megaraid-" + std::to_string(getpid()));
		// Clears what an earlier process with the same id may have left, so that a leftover file
		// cannot change which targets are accepted.
		fs::remove_all(root_);
		// /dev/null stands for the driver's node: a character device of major 1.
		write_file(root_ / "proc-devices",
		    "Character devices:\n  1 mem\n  4 tty\n  1 megaraid_sas_ioctl\n\n"
		    "Block devices:\n  8 sd\n");
		// Host 3 is the one the tests can open; host 4 below has another driver's name and serves
		// the refusal. The files end in a newline, as sysfs attributes do, and the refusal message
		// is expected to quote the name without it.
		write_file(root_ / "sys/class/scsi_host/host3/proc_name", "megaraid_sas\n");
		write_file(root_ / "sys/class/scsi_host/host4/proc_name", "ahci\n");
		hdl_ = libscsi_init(LIBSCSI_VERSION, nullptr);
		ASSERT_NE(hdl_, nullptr);
	}

	void TearDown() override
	{
		// The state came from megaraid_open_with and not from libscsi_open, so it is closed
		// through the engine's own table. This happens while the handle it was opened with still
		// exists.
		if (target_.state != nullptr)
			libscsi::megaraid_engine.close(target_.state);
		libscsi_fini(hdl_);
		fs::remove_all(root_);
		// Catches an engine that sent fewer ioctls than the test scripted, which the checks on the
		// results alone could miss.
		EXPECT_EQ(megaraid_standin::steps_left(), 0u) << "steps of the script left over";
	}

	// The structure holds bare pointers into proc_, sys_ and the caller's node string, so all
	// three have to outlive its use. The last member puts the scripted ioctl in place of the
	// system's.
	libscsi::megaraid_system sys(const char *node = "/dev/null")
	{
		return { node, proc_.c_str(), sys_.c_str(), megaraid_standin::ioctl };
	}

	// On success the state is wrapped in a target that exec() can pass to libscsi_exec. On failure
	// target_ is left alone. A test may succeed here once: a second success would overwrite the
	// state that TearDown has to close.
	int open(const char *target, const libscsi::megaraid_system &s)
	{
		void *state = nullptr;
		int rc = libscsi::megaraid_open_with(hdl_, target, s, &state);
		if (rc == 0)
			target_ = libscsi_target_t{ hdl_, &libscsi::megaraid_engine, state };
		return rc;
	}

	// A failed ASSERT returns from this helper and not from the test that called it, so the test
	// goes on and reports its own failures as well. The default target is physical drive 8 on SCSI
	// host 3.
	void open_drive(const char *target = "megaraid:3:8")
	{
		ASSERT_EQ(open(target, sys()), 0) << libscsi_errmsg(hdl_);
	}

	// Runs @cdb with a data-in buffer of @len bytes, first filled with 0xEE.
	int exec(const bytes &cdb, size_t len,
	    uint32_t flags = LIBSCSI_AF_READ | LIBSCSI_AF_RQSENSE)
	{
		// 0xEE is a value the scripted answers do not use, so a byte nobody wrote stands out from
		// a zero or from returned data.
		buf_.assign(len, 0xEE);
		// The previous action is released here and not at the end of its own run, which keeps its
		// status, buffer and sense data readable until the next exec().
		libscsi_action_free(ap_);
		// The opcode alone fixes the length of the command block. With no length the buffer
		// pointer is null too, because an action without a data direction is refused if it has a
		// buffer.
		ap_ = libscsi_action_alloc(hdl_, cdb[0], flags, len > 0 ? buf_.data() : nullptr,
		    len);
		EXPECT_NE(ap_, nullptr) << libscsi_errmsg(hdl_);
		// -2 keeps a failed allocation apart from the -1 that a failed execution returns, so a
		// test expecting -1 does not pass by accident.
		if (ap_ == nullptr)
			return -2;
		// The copy needs a block no longer than the one the opcode was given: 10 bytes for 0x4d,
		// 12 for 0xa0, 16 for 0x85.
		std::memcpy(libscsi_action_get_cdb(ap_), cdb.data(), cdb.size());
		return libscsi_exec(ap_, &target_);
	}

	// Needs an action that has completed: the call fails otherwise, and the check here reports it.
	size_t transferred()
	{
		size_t n = 0;
		EXPECT_EQ(libscsi_action_get_buffer(ap_, nullptr, nullptr, &n), 0);
		return n;
	}

	// Copies the bytes out, so the result stays usable after the action is freed. A null pointer
	// becomes an empty vector, which is what rows expecting no sense data compare with.
	bytes sense()
	{
		uint8_t *p = nullptr;
		size_t n = 0;
		EXPECT_EQ(libscsi_action_get_sense(ap_, &p, nullptr, &n), 0);
		return p != nullptr ? bytes(p, p + n) : bytes();
	}

	// Needs at least one recorded ioctl; back() on an empty record is undefined.
	const megaraid_standin::record &last() { return megaraid_standin::recorded().back(); }
	std::string errmsg() { return libscsi_errmsg(hdl_); }

	// exec() frees each action when the next one starts, which leaves the last one to be freed
	// here.
	~MegaraidEngine() override { libscsi_action_free(ap_); }

	fs::path root_;
	// Kept as strings because sys() hands out their c_str() pointers; a temporary would be gone
	// before the engine read the path.
	std::string proc_ = (fs::path(::testing::TempDir()) /
	    ("megaraid-" + std::to_string(getpid())) / "proc-devices")
				.string();
	std::string sys_ = (fs::path(::testing::TempDir()) /
	    ("megaraid-" + std::to_string(getpid())) / "sys")
			       .string();
	libscsi_hdl_t *hdl_ = nullptr;
	libscsi_target_t target_{ nullptr, nullptr, nullptr };
	libscsi_action_t *ap_ = nullptr;
	bytes buf_;
};

// LOG SENSE for page 0x11: the low six bits of 0x51 are the page code, the top two ask for current
// cumulative values. Bytes 7 and 8 are the allocation length, 0x0040 or 64, which matches the
// buffer most tests pass.
const bytes log_sense_11 = { 0x4d, 0, 0x51, 0, 0, 0, 0, 0x00, 0x40, 0 };

TEST_F(MegaraidEngine, APassThroughFrameIsTheDriversLayoutByteByByte)
{
	open_drive();
	megaraid_standin::script({ step{ .data = { 0x11, 0, 0, 8 } } });
	ASSERT_EQ(exec(log_sense_11, 64), 0) << errmsg();

	const auto &r = last();
	// _IOWR('M', 1, struct megasas_iocpacket): 404 bytes on LP64.
	if (sizeof(void *) == 8) {
		// The request code packs both directions (0xC0000000), the structure size 0x194, which is
		// 404, the type 'M' (0x4D) and the number 1. The size depends on the width of pointers, so
		// the value holds for 64-bit builds.
		EXPECT_EQ(r.request, 0xC1944D01ul);
	}
	EXPECT_EQ(r.packet.host_no, 3u);
	// The command block takes frame bytes 0x20 to 0x2f, so the scatter-gather list starts at 0x30.
	// sense_off is the place in the frame where the sense buffer's address lies, just before the
	// command block.
	EXPECT_EQ(r.packet.sgl_off, 0x30u);
	EXPECT_EQ(r.packet.sge_count, 1u);
	EXPECT_EQ(r.packet.sense_off, 0x18u);
	EXPECT_EQ(r.packet.sense_len, 252u);
	EXPECT_EQ(r.packet.sgl[0].iov_base, buf_.data());
	EXPECT_EQ(r.packet.sgl[0].iov_len, 64u);
	for (size_t i = 1; i < mfi::max_sge; i++)
		EXPECT_EQ(r.packet.sgl[i].iov_len, 0u) << "sgl[" << i << "]";

	// The initialisers cover the 24 bytes up to 0x18 and the rest start as zero. The comparison
	// below therefore also requires zeros after the 10 command bytes and in the frame's own
	// scatter-gather area.
	uint8_t expected[128] = {
		0x04, 0xFC, 0xFF, 0xFF, // PD SCSI IO, sense length 252, both statuses "not written"
		8, 0, 10, 1,		// target id 8, LUN 0, CDB length 10, one SGE
		0, 0, 0, 0, 0, 0, 0, 0, // context, pad
		0x10, 0x00, 60, 0,	// flags: data in; timeout 60 s
		64, 0, 0, 0,		// data transfer length
	};
	// The sense buffer's address cannot be known beforehand, so it is taken from the frame,
	// checked for null and put into the expected bytes. With 4-byte pointers the upper half of the
	// field stays zero and is still compared.
	const uint8_t *sense_addr = nullptr;
	std::memcpy(&sense_addr, r.packet.frame + 0x18, sizeof sense_addr);
	EXPECT_NE(sense_addr, nullptr);
	std::memcpy(expected + 0x18, &sense_addr, sizeof sense_addr);
	std::memcpy(expected + 0x20, log_sense_11.data(), log_sense_11.size());
	for (size_t i = 0; i < sizeof expected; i++)
		EXPECT_EQ(r.packet.frame[i], expected[i]) << "frame byte 0x" << std::hex << i;
	EXPECT_EQ(r.fd >= 0, true);
	// A data-in buffer goes to the driver zeroed: the caller's bytes never come back.
	EXPECT_EQ(r.data, bytes(64, 0));
}

TEST_F(MegaraidEngine, DataDirectionsAndLengthsReachTheFrame)
{
	struct row {
		const char *name;
		uint32_t flags;
		size_t len;
		uint16_t frame_flags;
		uint8_t sge_count;
	};
	const row rows[] = {
		{ "data in", LIBSCSI_AF_READ, 512, 0x0010, 1 },
		{ "data out", LIBSCSI_AF_WRITE, 24, 0x0008, 1 },
		{ "no data", 0, 0, 0x0000, 0 },
	};
	// 255 is the largest drive id the frame's single target byte can hold.
	open_drive("megaraid:3:255");
	// The command block is the same in each row, so a change in the frame's flags, entry count or
	// length can come only from the action's flags and buffer.
	for (const auto &row : rows) {
		SCOPED_TRACE(row.name);
		megaraid_standin::script({ step{} });
		// ATA PASS-THROUGH (16) with a 16-byte block.
		bytes cdb = { 0x85, 0x08, 0x0e, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xec, 0 };
		ASSERT_EQ(exec(cdb, row.len, row.flags), 0) << errmsg();
		const auto &r = last();
		EXPECT_EQ(r.packet.frame[mfi::hdr_target_id], 255);
		EXPECT_EQ(r.packet.frame[mfi::hdr_cdb_len], 16);
		// A 16-byte command fills the field exactly, right up to the scatter-gather list at 0x30.
		EXPECT_EQ(bytes(r.packet.frame + 0x20, r.packet.frame + 0x30), cdb);
		EXPECT_EQ(mfi::get_le16(r.packet.frame + mfi::hdr_flags), row.frame_flags);
		EXPECT_EQ(r.packet.frame[mfi::hdr_sge_count], row.sge_count);
		EXPECT_EQ(r.packet.sge_count, row.sge_count);
		EXPECT_EQ(mfi::get_le32(r.packet.frame + mfi::hdr_data_xfer_len), row.len);
		if (row.flags == LIBSCSI_AF_WRITE) {
			EXPECT_EQ(r.data, bytes(row.len, 0xEE)) << "data out is sent as it is";
		}
	}
}

TEST_F(MegaraidEngine, CompletionStatusesBecomeScsiStatusesOrFailures)
{
	// Byte 7 counts what follows the 8-byte header: 8 + 14 gives the 22 bytes here. In the fixed
	// format the count is byte 7 as well, and 8 + 10 gives 18.
	const bytes descriptor_sense = { 0x72, 0x0B, 0, 0, 0, 0, 0, 14, 0x09, 12, 0, 0x04, 0, 0, 0,
		0, 0, 0, 0, 0, 0, 0x41 };
	// The status, transferred and sense members are compared when rc is 0, the err and message
	// members when it is not.
	struct row {
		const char *name;
		step answer;
		int rc;
		uint8_t status;
		size_t transferred;
		bytes sense;
		libscsi_errno_t err;
		const char *message;
	};
	// Firmware status 0x2d is settled by what came with it: sense data makes it CHECK CONDITION
	// (0x02), a copied SCSI status is passed on (0x08), and with neither the command fails. Status
	// 0x2f maps to 0x18 on its own. A frame whose status byte still holds the initial 0xFF counts
	// as unanswered.
	const row rows[] = {
		{ "success", step{ .data = { 0x11, 0, 0, 8 } }, 0, 0x00, 64, {}, LIBSCSI_ENONE,
		    nullptr },
		{ "check condition, fixed sense", step{ .cmd_status = 0x2d, .sense = fixed_sense },
		    0, 0x02, 0, fixed_sense, LIBSCSI_ENONE, nullptr },
		{ "check condition, descriptor sense",
		    step{ .cmd_status = 0x2d, .sense = descriptor_sense }, 0, 0x02, 0,
		    descriptor_sense, LIBSCSI_ENONE, nullptr },
		{ "a SCSI status the controller copied back",
		    step{ .cmd_status = 0x2d, .scsi_status = 0x08 }, 0, 0x08, 0, {}, LIBSCSI_ENONE,
		    nullptr },
		{ "reservation conflict", step{ .cmd_status = 0x2f }, 0, 0x18, 0, {}, LIBSCSI_ENONE,
		    nullptr },
		{ "an error with neither status nor sense", step{ .cmd_status = 0x2d }, -1, 0, 0,
		    {}, LIBSCSI_ETRANSPORT,
		    "MegaRAID controller 3: physical drive 8 ended the command with an error and neither "
		    "its status nor sense data came back" },
		{ "device not found", step{ .cmd_status = 0x0c }, -1, 0, 0, {}, LIBSCSI_ETRANSPORT,
		    "MegaRAID controller 3 has no physical drive 8 (MFI status 0x0c, device not found)" },
		{ "SCSI IO failed", step{ .cmd_status = 0x2e }, -1, 0, 0, {}, LIBSCSI_ETRANSPORT,
		    "MegaRAID controller 3: the pass-through frame ended with MFI status 0x2e (SCSI IO "
		    "failed)" },
		{ "frame refused", step{ .cmd_status = 0x03 }, -1, 0, 0, {}, LIBSCSI_ETRANSPORT,
		    "MegaRAID controller 3: the pass-through frame ended with MFI status 0x03 (invalid "
		    "parameter)" },
		{ "another firmware status", step{ .cmd_status = 0x32 }, -1, 0, 0, {},
		    LIBSCSI_ETRANSPORT,
		    "MegaRAID controller 3: the pass-through frame ended with MFI status 0x32 (refused)" },
		{ "no status written", step{ .cmd_status = -1 }, -1, 0, 0, {}, LIBSCSI_ETRANSPORT,
		    "MegaRAID controller 3: the pass-through frame ended with MFI status 0xff (no status "
		    "returned)" },
		{ "the ioctl fails", step{ .errnum = ENODEV }, -1, 0, 0, {}, LIBSCSI_ESYS,
		    "the firmware ioctl for MegaRAID controller 3 failed: No such device" },
	};
	open_drive();
	for (const auto &row : rows) {
		SCOPED_TRACE(row.name);
		megaraid_standin::script({ row.answer });
		ASSERT_EQ(exec(log_sense_11, 64), row.rc) << errmsg();
		if (row.rc != 0) {
			EXPECT_EQ(libscsi_errno(hdl_), row.err);
			EXPECT_EQ(errmsg(), row.message);
			// A command that failed in transport leaves the action with the status it had before
			// execution, so no device status can be mistaken for an answer.
			EXPECT_EQ(libscsi_action_get_status(ap_), SAM4_STATUS_TASK_ABORTED);
			continue;
		}
		EXPECT_EQ(libscsi_action_get_status(ap_), row.status);
		EXPECT_EQ(transferred(), row.transferred);
		EXPECT_EQ(sense(), row.sense);
	}
}

// The driver copies the whole sense buffer back and not its length: the
// sense data's own count gives it, here on what a real kernel's SCSI/ATA
// Translation returned, and the status is named from it.
TEST_F(MegaraidEngine, SenseDataFromARealKernelIsCutToItsOwnCount)
{
	open_drive();
	for (const auto &c : ssd_test::captured_senses) {
		SCOPED_TRACE(c.file);
		const bytes captured = ssd_test::data_file(c.file);
		ASSERT_EQ(captured.size(), 18u);
		// Opcode 0x85 belongs to the group with 16-byte commands; the other captures are given 10
		// bytes. Apart from the opcode the block is zero, since the answer comes from the script.
		bytes cdb(c.opcode == 0x85 ? 16 : 10, 0);
		cdb[0] = c.opcode;
		megaraid_standin::script({ step{ .cmd_status = 0x2d, .sense = captured } });
		ASSERT_EQ(exec(cdb, 64), 0) << errmsg();
		EXPECT_EQ(last().packet.sense_len, 252u);
		EXPECT_EQ(libscsi_action_get_status(ap_), SAM4_STATUS_CHECK_CONDITION);
		// The engine offered 252 bytes for sense data and has to hand on just the 18 that count.
		EXPECT_EQ(sense(), captured);
		char start[64];
		std::snprintf(start, sizeof start, "command 0x%02x ended with status ",
		    static_cast<unsigned>(c.opcode));
		// exec() returned 0, because a CHECK CONDITION is a completed command, yet the handle's
		// message still describes how it ended.
		EXPECT_EQ(errmsg(), std::string(start) + c.ending);
	}
}

TEST_F(MegaraidEngine, AShortTransferCountsAsWholeAndReadsAsZeros)
{
	open_drive();
	megaraid_standin::script({ step{ .data = { 0x11, 0, 0, 8, 0, 1, 3, 4, 0, 0, 0, 7 } } });
	ASSERT_EQ(exec(log_sense_11, 64), 0) << errmsg();
	// The driver reports no residual.
	EXPECT_EQ(transferred(), 64u);
	// The answer holds 12 bytes; the other 52 are expected as 0 and not as the 0xEE that exec()
	// filled in, because the engine clears the buffer before sending.
	bytes expected(64, 0);
	std::memcpy(expected.data(), bytes{ 0x11, 0, 0, 8, 0, 1, 3, 4, 0, 0, 0, 7 }.data(), 12);
	EXPECT_EQ(buf_, expected);
}

TEST_F(MegaraidEngine, AnInterruptedIoctlIsSentAgain)
{
	open_drive();
	megaraid_standin::script({ step{ .errnum = EINTR }, step{ .data = { 0x11 } } });
	ASSERT_EQ(exec(log_sense_11, 8), 0) << errmsg();
	EXPECT_EQ(libscsi_action_get_status(ap_), SAM4_STATUS_GOOD);
	// Both the interrupted attempt and its repetition are recorded, and the caller sees one
	// successful command.
	EXPECT_EQ(megaraid_standin::recorded().size(), 2u);
}

// Builds the firmware's answer in little-endian: an 8-byte header with the total size and the
// drive count, then 24 bytes for each drive with its id at offset 0 and its type at offset 6. For
// two drives that makes 56 bytes, with the second id at 32 and its type at 38.
bytes pd_list(const std::vector<std::pair<uint16_t, uint8_t>> &drives)
{
	bytes list(8 + 24 * drives.size(), 0);
	mfi::put_le32(list.data(), static_cast<uint32_t>(list.size()));
	mfi::put_le32(list.data() + 4, static_cast<uint32_t>(drives.size()));
	for (size_t i = 0; i < drives.size(); i++) {
		mfi::put_le16(list.data() + 8 + 24 * i, drives[i].first);
		list[8 + 24 * i + 6] = drives[i].second;
	}
	return list;
}

// REPORT LUNS has a big-endian allocation length in bytes 6 to 9, here 0x00000100 or 256.
const bytes report_luns = { 0xa0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0 };

TEST_F(MegaraidEngine, TheControllerListsItsDisksFromThePdListQuery)
{
	// Without a drive id the target is the controller itself, which the engine answers for by
	// translating commands.
	ASSERT_EQ(open("megaraid:3", sys()), 0) << errmsg();
	// Out of order, an enclosure (type 0x0d), an id past the frame's reach.
	megaraid_standin::script({ step{
	    .data = pd_list({ { 9, 0 }, { 32, 0x0d }, { 8, 0 }, { 300, 0 }, { 8, 0 } }) } });
	ASSERT_EQ(exec(report_luns, 256), 0) << errmsg();

	const auto &r = last();
	EXPECT_EQ(r.packet.host_no, 3u);
	EXPECT_EQ(r.packet.sgl_off, 0x28u);
	EXPECT_EQ(r.packet.sge_count, 1u);
	EXPECT_EQ(r.packet.sense_len, 0u);
	// Room for 256 entries: 8 + 256 * 24 is 6152, or 0x1808, so the frame's length field begins
	// with 0x08, 0x18.
	const size_t list_len = 8 + 256 * 24;
	EXPECT_EQ(r.packet.sgl[0].iov_len, list_len);
	uint8_t expected[0x28] = {
		0x05, 0, 0xFF, 0, 0, 0, 0, 1,		// DCMD, status "not written", one SGE
		0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0, 60, 0, // data in, 60 s
		static_cast<uint8_t>(list_len), static_cast<uint8_t>(list_len >> 8), 0, 0, 0x00,
		0x01, 0x01, 0x02, // MR_DCMD_PD_LIST_QUERY
		0,		  // mailbox byte 0: all drives
	};
	for (size_t i = 0; i < sizeof expected; i++)
		EXPECT_EQ(r.packet.frame[i], expected[i]) << "frame byte 0x" << std::hex << i;

	EXPECT_EQ(libscsi_action_get_status(ap_), SAM4_STATUS_GOOD);
	// Five entries shrink to two: the enclosure and id 300 are dropped, and the repeated 8 is
	// listed once. That gives an 8-byte header and two 8-byte LUNs, sorted by id, with the drive
	// id in the second byte of each.
	ASSERT_EQ(transferred(), 24u);
	EXPECT_EQ(bytes(buf_.begin(), buf_.begin() + 24),
	    (bytes{ 0, 0, 0, 16, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0 }));

	// An allocation length shorter than the list: the header still says it all.
	megaraid_standin::script({ step{ .data = pd_list({ { 9, 0 }, { 8, 0 } }) } });
	// Cuts the allocation length from 256 to 12, leaving the header and half of the first LUN. The
	// list length in the header stays 16, which tells the caller how much more there is.
	bytes short_cdb = report_luns;
	short_cdb[8] = 0;
	short_cdb[9] = 12;
	ASSERT_EQ(exec(short_cdb, 256), 0);
	ASSERT_EQ(transferred(), 12u);
	EXPECT_EQ(bytes(buf_.begin(), buf_.begin() + 12),
	    (bytes{ 0, 0, 0, 16, 0, 0, 0, 0, 0, 8, 0, 0 }));

	megaraid_standin::script({ step{ .cmd_status = 0x02 } });
	EXPECT_EQ(exec(report_luns, 256), -1);
	EXPECT_EQ(errmsg(),
	    "MegaRAID controller 3: the PD list query ended with MFI status 0x02 "
	    "(invalid DCMD)");

	// Anything else to the controller itself is refused without a frame.
	megaraid_standin::script({});
	// INQUIRY completes with CHECK CONDITION and ILLEGAL REQUEST, additional code 0x20 (invalid
	// command operation code), so exec() returns 0 and not -1.
	ASSERT_EQ(exec({ 0x12, 0, 0, 0, 36, 0 }, 36), 0);
	EXPECT_EQ(libscsi_action_get_status(ap_), SAM4_STATUS_CHECK_CONDITION);
	EXPECT_EQ(sense(),
	    (bytes{ 0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x20, 0, 0, 0, 0, 0 }));
}

TEST_F(MegaraidEngine, RefusedTargetsSayWhy)
{
	// The driver's name is listed here, but under the block devices. The lookup has to stop at
	// that heading, or it would take a block major for the character device's.
	write_file(root_ / "proc-no-driver",
	    "Character devices:\n  1 mem\nBlock devices:\n"
	    "250 megaraid_sas_ioctl\n");
	write_file(root_ / "regular", "");
	// The rows below store c_str() pointers of these strings, so they need names that live as long
	// as the table.
	const std::string no_driver = (root_ / "proc-no-driver").string();
	const std::string regular = (root_ / "regular").string();
	// The parent directory is missing, so creating the node fails with the same error whether or
	// not the test runs as root.
	const std::string missing_dir = (root_ / "no-such-dir" / "node").string();
	struct row {
		const char *name;
		std::string target;
		libscsi::megaraid_system s;
		libscsi_errno_t err;
		std::string message;
	};
	const row rows[] = {
		{ "nothing after the prefix", "megaraid:", sys(), LIBSCSI_EINVAL,
		    "megaraid:: expected megaraid:H:N (SCSI host H, physical drive N), megaraid:H, or a "
		    "controller description in place of H" },
		{ "a drive id past 255", "megaraid:3:256", sys(), LIBSCSI_EINVAL,
		    "megaraid:3:256: physical drive ids go from 0 to 255, decimal or 0x hex, not \"256\"" },
		{ "a hex drive id past 255", "megaraid:3:0x100", sys(), LIBSCSI_EINVAL,
		    "megaraid:3:0x100: physical drive ids go from 0 to 255, decimal or 0x hex, not "
		    "\"0x100\"" },
		{ "a drive id that is no number", "megaraid:3:abc", sys(), LIBSCSI_EINVAL,
		    "megaraid:3:abc: physical drive ids go from 0 to 255, decimal or 0x hex, not \"abc\"" },
		{ "a negative drive id", "megaraid:ctl.txt:-1", sys(), LIBSCSI_EINVAL,
		    "megaraid:ctl.txt:-1: physical drive ids go from 0 to 255, decimal or 0x hex, not "
		    "\"-1\"" },
		{ "an empty drive id", "megaraid:ctl.txt:", sys(), LIBSCSI_EINVAL,
		    "megaraid:ctl.txt:: physical drive ids go from 0 to 255, decimal or 0x hex, not \"\"" },
		{ "a host number past 65535", "megaraid:65536:0", sys(), LIBSCSI_EINVAL,
		    "megaraid:65536:0: SCSI host numbers go up to 65535" },
		{ "no such host", "megaraid:9:0", sys(), LIBSCSI_ENOTSUP,
		    "megaraid:9:0: no SCSI host 9 (" + sys_ +
			"/class/scsi_host/host9/proc_name: No such file or directory)" },
		{ "another driver's host", "megaraid:4:0", sys(), LIBSCSI_ENOTSUP,
		    "megaraid:4:0: SCSI host 4 is not a MegaRAID controller (its driver is \"ahci\")" },
		{ "driver not loaded", "megaraid:3:0",
		    { "/dev/null", no_driver.c_str(), sys_.c_str(), megaraid_standin::ioctl },
		    LIBSCSI_ENOTSUP,
		    "megaraid:3:0: the megaraid_sas driver's character device (megaraid_sas_ioctl) is "
		    "not in " +
			no_driver + ": is the driver loaded?" },
		{ "a node of another device", "megaraid:3:0", sys(regular.c_str()), LIBSCSI_ENOTSUP,
		    regular +
			": not the megaraid_sas driver's node (a character device of major 1)" },
		{ "a node that cannot be created", "megaraid:3:0", sys(missing_dir.c_str()),
		    LIBSCSI_ESYS,
		    "cannot create " + missing_dir +
			": No such file or directory (as root: mknod -m "
			"0600 " +
			missing_dir + " c 1 0)" },
	};
	// No answers are scripted: these refusals come from the target's text and the files, before a
	// frame is sent.
	megaraid_standin::script({});
	for (const auto &row : rows) {
		SCOPED_TRACE(row.name);
		EXPECT_EQ(open(row.target.c_str(), row.s), -1);
		EXPECT_EQ(libscsi_errno(hdl_), row.err);
		EXPECT_EQ(errmsg(), row.message);
	}
}

TEST_F(MegaraidEngine, AMissingNodeIsCreatedAsTheDriversCharacterDevice)
{
	const std::string node = (root_ / "megaraid_sas_ioctl_node").string();
	megaraid_standin::script({});
	// The umask belongs to the whole process and would affect the mode of a new node, so it is set
	// to a known value and restored straight after the open, before any check can leave the test.
	const mode_t old = umask(022);
	int rc = open(("megaraid:3:0"), sys(node.c_str()));
	umask(old);
	struct stat st;
	// Making a device node needs a privilege. The test is skipped only if the open failed and no
	// node appeared; if the node exists, the failure must be the one expected at the end.
	if (rc != 0 && ::stat(node.c_str(), &st) != 0)
		GTEST_SKIP() << "cannot make device nodes here: " << errmsg();
	ASSERT_EQ(::stat(node.c_str(), &st), 0);
	EXPECT_TRUE(S_ISCHR(st.st_mode));
	EXPECT_EQ(major(st.st_rdev), 1u) << "the major of /proc/devices";
	EXPECT_EQ(minor(st.st_rdev), 0u);
	EXPECT_EQ(st.st_mode & 07777, 0600u);
	// Character device 1:0 has no driver behind it: the open says so.
	EXPECT_EQ(rc, -1);
	EXPECT_EQ(errmsg(), "cannot open " + node + ": No such device or address");
}

TEST_F(MegaraidEngine, TheDefaultEngineTakesTheMegaraidFormByNameAlone)
{
	// Without an engine name the prefix alone selects the engine. This goes through the real /sys,
	// so the host is the highest number accepted, which a system is unlikely to have.
	libscsi_target_t *tp = libscsi_open(hdl_, nullptr, "megaraid:65535:0");
	EXPECT_EQ(tp, nullptr);
	EXPECT_EQ(libscsi_errno(hdl_), LIBSCSI_ENOTSUP);
	EXPECT_EQ(errmsg(),
	    "megaraid:65535:0: no SCSI host 65535 (/sys/class/scsi_host/host65535/"
	    "proc_name: No such file or directory)");
	// The reverse case: naming the engine does not help a target that lacks the prefix, and it is
	// refused as a bad argument.
	EXPECT_EQ(libscsi_open(hdl_, "megaraid", "/dev/sg0"), nullptr);
	EXPECT_EQ(libscsi_errno(hdl_), LIBSCSI_EINVAL);
	megaraid_standin::script({});
}

} // namespace
