// SPDX-License-Identifier: MIT
// libscsi's Linux engine against a stand-in for sg_pt: which targets it
// accepts, how it builds a command, how it classifies the outcome, clamps
// the transferred length and keeps the sense data, and what it releases.
#include "libscsi.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <fcntl.h>
#include <unistd.h>

#include "captured_sense.h"
#include "failalloc.h"
#include "failalloc_active.h"
#include "hex_data.h"
#include "sg_pt_standin.h"

using sg_pt_standin::outcome;

namespace {

class LinuxEngine : public ::testing::Test {
protected:
	libscsi_hdl_t *hdl = nullptr;

	void SetUp() override
	{
		sg_pt_standin::reset();
		hdl = libscsi_init(LIBSCSI_VERSION, nullptr);
		ASSERT_NE(hdl, nullptr);
	}

	void TearDown() override
	{
		// The handle goes first, so that the counts below are taken once the engine has nothing
		// left to do.
		libscsi_fini(hdl);
		const auto &r = sg_pt_standin::recorded();
		EXPECT_EQ(r.opens, r.closes) << "every descriptor is closed";
		EXPECT_EQ(r.constructs, r.destructs) << "every pass-through object is destroyed";
	}

	// Returns a reference to the live record, so each call shows the state after the latest engine
	// activity.
	const sg_pt_standin::record &rec() { return sg_pt_standin::recorded(); }
	// Copies the text into a std::string, so that EXPECT_EQ compares characters and not pointers.
	std::string errmsg() { return libscsi_errmsg(hdl); }
};

TEST_F(LinuxEngine, OpensAScsiGenericDeviceReadOnlyAndReleasesIt)
{
	libscsi_target_t *tp = libscsi_open(hdl, nullptr, "/dev/null");
	ASSERT_NE(tp, nullptr) << errmsg();
	EXPECT_EQ(rec().open_path, "/dev/null");
	// O_NONBLOCK keeps the open from waiting on the device, and O_NOCTTY keeps a terminal given by
	// mistake from becoming the controlling one.
	EXPECT_EQ(rec().open_flags, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
	ASSERT_GE(rec().open_fd, 0);
	EXPECT_EQ(rec().construct_fd, rec().open_fd);
	// The descriptor stays out of the caller's child processes.
	EXPECT_EQ(fcntl(rec().open_fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
	EXPECT_EQ(rec().constructs, 1);
	libscsi_close(hdl, tp);
	EXPECT_EQ(rec().closes, 1);
	EXPECT_EQ(rec().destructs, 1);
}

// A null message marks a device that must be accepted; err is compared only in the other cases.
struct open_case {
	const char *name;
	outcome out;
	libscsi_errno_t err;
	const char *message;
};

TEST_F(LinuxEngine, RefusedOpensSayWhyAndReleaseEverything)
{
	const open_case cases[] = {
		{ "bsg device is accepted", { .kind = 2 }, LIBSCSI_ENONE, nullptr },
		{ "not a pass-through device", { .kind = 0 }, LIBSCSI_ENOTSUP,
		    "/dev/null: a character device that is not SCSI" },
		{ "NVMe controller", { .kind = 3 }, LIBSCSI_ENOTSUP,
		    "/dev/null: an NVMe device, not SCSI" },
		{ "NVMe namespace", { .kind = 4 }, LIBSCSI_ENOTSUP,
		    "/dev/null: a character device that is not SCSI" },
		{ "type cannot be learnt", { .kind = -EIO }, LIBSCSI_ESYS,
		    "cannot examine /dev/null: Input/output error" },
		{ "open refused", { .open_result = -EACCES }, LIBSCSI_ESYS,
		    "cannot open /dev/null: Permission denied" },
		{ "no pass-through object", { .construct_fails = true }, LIBSCSI_ENOMEM,
		    "cannot allocate a pass-through object for /dev/null" },
		{ "pass-through object reports an error", { .construct_os_err = ENODEV },
		    LIBSCSI_ESYS, "cannot use /dev/null: No such device" },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		// Fields that a case does not name take their defaults, so nothing carries over from the
		// case before.
		sg_pt_standin::set(c.out);
		libscsi_target_t *tp = libscsi_open(hdl, nullptr, "/dev/null");
		if (c.message == nullptr) {
			EXPECT_NE(tp, nullptr);
			libscsi_close(hdl, tp);
		} else {
			EXPECT_EQ(tp, nullptr);
			EXPECT_EQ(libscsi_errno(hdl), c.err);
			EXPECT_EQ(errmsg(), c.message);
		}
		// Checked after every case as well as in TearDown, so that a leak is reported under the
		// name of the case that caused it.
		EXPECT_EQ(rec().opens, rec().closes);
		EXPECT_EQ(rec().constructs, rec().destructs);
	}
}

TEST_F(LinuxEngine, RegularFilesAndOtherBlockDevicesAreNotOpened)
{
	// mkdtemp writes the final name over the X's, so this must be a writable array and not a
	// pointer to a literal.
	char dir_template[] = "/tmp/libscsi_engine_XXXXXX";
	ASSERT_NE(mkdtemp(dir_template), nullptr);
	std::filesystem::path dir = dir_template;
	std::string file = dir / "drive.txt";
	{
		FILE *f = std::fopen(file.c_str(), "w");
		ASSERT_NE(f, nullptr);
		std::fclose(f);
	}
	// The engine is named here because a regular file opened with a null engine name can be taken
	// as a drive description.
	EXPECT_EQ(libscsi_open(hdl, "linux", file.c_str()), nullptr);
	EXPECT_EQ(errmsg(), file + ": a regular file, not a SCSI device");

	// A FIFO is examined on its descriptor and refused, never waited on.
	std::string fifo = dir / "fifo";
	// Opening a FIFO for reading normally blocks until a writer appears; the engine's O_NONBLOCK
	// makes it return at once.
	ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
	EXPECT_EQ(libscsi_open(hdl, nullptr, fifo.c_str()), nullptr);
	EXPECT_EQ(errmsg(), fifo + ": not a device node");
	EXPECT_EQ(rec().open_path, fifo) << "decided on the opened descriptor";

	// Device nodes with the majors of a SCSI disk (8) and of a loop device (7).
	std::string sd = dir / "sda", loop = dir / "loop0";
	// mknod usually needs privileges. A failure of either call leaves nodes false, and the block
	// device checks are passed over.
	bool nodes = mknod(sd.c_str(), S_IFBLK | 0600, makedev(8, 0)) == 0 &&
	    mknod(loop.c_str(), S_IFBLK | 0600, makedev(7, 0)) == 0;
	if (nodes) {
		EXPECT_EQ(libscsi_open(hdl, nullptr, loop.c_str()), nullptr);
		EXPECT_EQ(errmsg(), loop + ": a block device that is not SCSI");

		// Kind 0 makes the engine refuse a character device, yet this open must succeed: a block
		// device is judged by its major number, and 8 is enough.
		sg_pt_standin::set({ .kind = 0 });
		libscsi_target_t *tp = libscsi_open(hdl, nullptr, sd.c_str());
		EXPECT_NE(tp, nullptr) << errmsg();
		libscsi_close(hdl, tp);
	}
	std::filesystem::remove_all(dir);
	// GTEST_SKIP returns from the test, so it stands after the checks that need no device nodes
	// and after the directory is removed.
	if (!nodes)
		GTEST_SKIP() << "device nodes cannot be made here; block majors not checked";
}

// An open target and an action on it for each command test.
class LinuxCommand : public LinuxEngine {
protected:
	libscsi_target_t *tp = nullptr;
	// Filled with 0xEE so that bytes written by the device differ from untouched ones.
	std::vector<uint8_t> buf = std::vector<uint8_t>(64, 0xEE);

	void SetUp() override
	{
		LinuxEngine::SetUp();
		tp = libscsi_open(hdl, nullptr, "/dev/null");
		ASSERT_NE(tp, nullptr);
	}

	void TearDown() override
	{
		// The target has to go before the base class finishes the handle and compares the open and
		// close counts.
		libscsi_close(hdl, tp);
		LinuxEngine::TearDown();
	}
};

TEST_F(LinuxCommand, CommandBlockBufferSenseAndTimeoutReachThePassThrough)
{
	libscsi_action_t *ap = libscsi_action_alloc(hdl, 0x4D, LIBSCSI_AF_READ, buf.data(),
	    buf.size());
	ASSERT_NE(ap, nullptr);
	libscsi_action_get_cdb(ap)[2] = 0x6F;
	sg_pt_standin::set({ .data_in = { 1, 2, 3 } });
	ASSERT_EQ(libscsi_exec(ap, tp), 0) << errmsg();
	// The opcode's top three bits fix the length: 0x4D is in group 2, which has 10-byte commands.
	// Bytes that the caller did not set are zero.
	EXPECT_EQ(rec().cdb, (std::vector<uint8_t>{ 0x4D, 0, 0x6F, 0, 0, 0, 0, 0, 0, 0 }));
	EXPECT_EQ(rec().din, buf.data());
	EXPECT_EQ(rec().din_len, 64);
	// -1 shows that no buffer was handed over in that direction. A read sets only the data-in
	// side, the write below only data-out, and the command without data neither.
	EXPECT_EQ(rec().dout_len, -1);
	// The sense buffer is passed although this action did not ask to keep sense data; the handle's
	// message is built from it in either case.
	EXPECT_EQ(rec().sense_max, 252);
	EXPECT_EQ(rec().timeout_s, 60);
	EXPECT_EQ(rec().do_fd, rec().open_fd);
	EXPECT_EQ(buf[2], 3) << "the device writes into the caller's buffer";
	libscsi_action_free(ap);

	uint8_t out[4] = { 9, 8, 7, 6 };
	ap = libscsi_action_alloc(hdl, 0x55, LIBSCSI_AF_WRITE, out, sizeof out);
	ASSERT_NE(ap, nullptr);
	sg_pt_standin::set({});
	ASSERT_EQ(libscsi_exec(ap, tp), 0);
	EXPECT_EQ(rec().dout, out);
	EXPECT_EQ(rec().dout_len, 4);
	EXPECT_EQ(rec().din_len, -1);
	libscsi_action_free(ap);

	ap = libscsi_action_alloc(hdl, 0x00, 0, nullptr, 0);
	ASSERT_NE(ap, nullptr);
	sg_pt_standin::set({});
	ASSERT_EQ(libscsi_exec(ap, tp), 0);
	// Opcode 0x00 is in group 0, whose commands are 6 bytes long.
	EXPECT_EQ(rec().cdb.size(), 6u);
	EXPECT_EQ(rec().din_len, -1);
	EXPECT_EQ(rec().dout_len, -1);
	libscsi_action_free(ap);
}

// rc decides which columns count: -1 uses err and message, 0 uses status and the two lengths. The
// defaults let the failing cases leave the last three out.
struct exec_case {
	const char *name;
	outcome out;
	bool rqsense;
	int rc;
	libscsi_errno_t err;			 // when rc is -1
	const char *message;			 // when rc is -1
	sam4_status_t status = SAM4_STATUS_GOOD; // when rc is 0
	size_t transferred = 0;
	size_t senselen = 0;
};

// Fixed-format sense data: response code 0x70, sense key 5 in byte 2, additional length 0x0A in
// byte 7 and additional sense 0x24/0x00 in bytes 12 and 13. The 8 bytes up to the length and the
// 10 it announces make 18.
const std::vector<uint8_t> sense18 = { 0x70, 0, 0x05, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x24, 0, 0, 0,
	0, 0 };

TEST_F(LinuxCommand, OutcomesAreClassifiedAndLengthsClamped)
{
	// The transferred length is the buffer size less the residual, held within 0 to 64: 64 - 56
	// gives 8, a residual of -5 gives 64 and one of 100 gives 0. A sense length of 300 is cut to
	// the 252 bytes of the sense buffer. In the transport error text, the line break between the
	// parts becomes a space and the last one is dropped.
	const exec_case cases[] = {
		{ "all data", {}, false, 0, LIBSCSI_ENONE, nullptr, SAM4_STATUS_GOOD, 64, 0 },
		{ "residual 56 leaves 8 bytes", { .resid = 56 }, false, 0, LIBSCSI_ENONE, nullptr,
		    SAM4_STATUS_GOOD, 8, 0 },
		{ "negative residual is clamped", { .resid = -5 }, false, 0, LIBSCSI_ENONE, nullptr,
		    SAM4_STATUS_GOOD, 64, 0 },
		{ "residual beyond the buffer is clamped", { .resid = 100 }, false, 0,
		    LIBSCSI_ENONE, nullptr, SAM4_STATUS_GOOD, 0, 0 },
		{ "CHECK CONDITION completes, sense kept",
		    { .category = SCSI_PT_RESULT_SENSE,
			.status = 2,
			.resid = 64,
			.sense = sense18 },
		    true, 0, LIBSCSI_ENONE, nullptr, SAM4_STATUS_CHECK_CONDITION, 0, 18 },
		{ "sense not kept without the flag",
		    { .category = SCSI_PT_RESULT_SENSE, .status = 2, .sense = sense18 }, false, 0,
		    LIBSCSI_ENONE, nullptr, SAM4_STATUS_CHECK_CONDITION, 64, 0 },
		{ "sense length beyond the buffer is clamped",
		    { .category = SCSI_PT_RESULT_SENSE,
			.status = 2,
			.sense = sense18,
			.sense_len = 300 },
		    true, 0, LIBSCSI_ENONE, nullptr, SAM4_STATUS_CHECK_CONDITION, 64, 252 },
		{ "BUSY completes", { .category = SCSI_PT_RESULT_STATUS, .status = 8 }, false, 0,
		    LIBSCSI_ENONE, nullptr, SAM4_STATUS_BUSY, 64, 0 },
		{ "OS error on submission", { .do_result = -EIO }, false, -1, LIBSCSI_ESYS,
		    "cannot send the command: Input/output error" },
		{ "timeout", { .do_result = SCSI_PT_DO_TIMEOUT }, false, -1, LIBSCSI_ETRANSPORT,
		    "the command timed out after 60 s" },
		{ "bad parameters", { .do_result = SCSI_PT_DO_BAD_PARAMS }, false, -1,
		    LIBSCSI_EINVAL, "the pass-through refused the command's parameters" },
		{ "not supported", { .do_result = SCSI_PT_DO_NOT_SUPPORTED }, false, -1,
		    LIBSCSI_ENOTSUP, "the pass-through does not support the command" },
		{ "other pass-through failure", { .do_result = 99 }, false, -1, LIBSCSI_ETRANSPORT,
		    "the pass-through failed (code 99)" },
		{ "OS error after submission",
		    { .category = SCSI_PT_RESULT_OS_ERR, .os_err = EBUSY }, false, -1, LIBSCSI_ESYS,
		    "the command failed: Device or resource busy" },
		{ "transport error",
		    { .category = SCSI_PT_RESULT_TRANSPORT_ERR,
			.transport_err = 3,
			.transport_text = "Host_status=0x03 [DID_TIME_OUT]\nDriver_status=0x00\n" },
		    false, -1, LIBSCSI_ETRANSPORT,
		    "transport error 0x3: Host_status=0x03 [DID_TIME_OUT] Driver_status=0x00" },
		{ "transport error without text",
		    { .category = SCSI_PT_RESULT_TRANSPORT_ERR, .transport_err = 7 }, false, -1,
		    LIBSCSI_ETRANSPORT, "transport error 0x7: no details" },
		{ "no status", { .status = -1 }, false, -1, LIBSCSI_ETRANSPORT,
		    "the device returned no valid status (-1)" },
		{ "reserved status", { .status = 0x80 }, false, -1, LIBSCSI_ETRANSPORT,
		    "the device returned no valid status (128)" },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		uint32_t flags = LIBSCSI_AF_READ | (c.rqsense ? LIBSCSI_AF_RQSENSE : 0);
		libscsi_action_t *ap = libscsi_action_alloc(hdl, 0x12, flags, buf.data(),
		    buf.size());
		ASSERT_NE(ap, nullptr);
		sg_pt_standin::set(c.out);
		int rc = libscsi_exec(ap, tp);
		EXPECT_EQ(rc, c.rc);
		// 999 is a length that no case can produce, so finding it afterwards proves that the call
		// left the variable alone.
		size_t len = 999, senselen = 999;
		uint8_t *sense = nullptr;
		if (c.rc != 0) {
			EXPECT_EQ(libscsi_errno(hdl), c.err);
			EXPECT_EQ(errmsg(), c.message);
			// A command that failed has no status of its own; the action reports TASK ABORTED and
			// refuses to give out its buffer.
			EXPECT_EQ(libscsi_action_get_status(ap), SAM4_STATUS_TASK_ABORTED);
			EXPECT_EQ(libscsi_action_get_buffer(ap, nullptr, nullptr, &len), -1);
			EXPECT_EQ(len, 999u);
			libscsi_action_free(ap);
			continue;
		}
		EXPECT_EQ(libscsi_action_get_status(ap), c.status);
		uint8_t *data = nullptr;
		size_t size = 0;
		ASSERT_EQ(libscsi_action_get_buffer(ap, &data, &size, &len), 0);
		// The action hands back the caller's own buffer and its full size; only len depends on the
		// outcome.
		EXPECT_EQ(data, buf.data());
		EXPECT_EQ(size, buf.size());
		EXPECT_EQ(len, c.transferred);
		if (c.rqsense) {
			size_t sense_size = 0;
			ASSERT_EQ(libscsi_action_get_sense(ap, &sense, &sense_size, &senselen), 0);
			EXPECT_EQ(sense_size, 252u);
			EXPECT_EQ(senselen, c.senselen);
			// Compares the first 18 bytes and not senselen, because the clamped case reports 252
			// bytes of which only these were supplied.
			EXPECT_EQ(std::vector<uint8_t>(sense, sense + sense18.size()), sense18);
		} else {
			// Without LIBSCSI_AF_RQSENSE the action has no sense data to give, even when the
			// device returned some.
			EXPECT_EQ(libscsi_action_get_sense(ap, &sense, nullptr, &senselen), -1);
		}
		libscsi_action_free(ap);
	}
}

TEST_F(LinuxCommand, ANonGoodStatusIsDescribedFromItsSenseData)
{
	using bytes = std::vector<uint8_t>;
	// Fixed format, 0x70 or 0x71, has the key in byte 2 and the additional sense in bytes 12 and
	// 13; descriptor format, 0x72 or 0x73, has them in bytes 1, 2 and 3. The top bit of byte 0 is
	// no part of the code, so 0xF1 counts as 0x71. Bytes past the data or past the additional
	// length are not used: a length of 4 ends the data after 8 + 4 = 12 bytes, so the 0x24 in byte
	// 12 is ignored.
	const struct {
		const char *name;
		int status;
		bytes sense;
		bool rqsense;
		const char *ending; // after "command 0x12 ended with status "
	} cases[] = {
		{ "fixed, current", 2, sense18, true,
		    "0x02 (Check Condition), sense key 0x5 (Illegal Request), additional sense 0x24/0x00 "
		    "(Invalid field in cdb)" },
		{ "fixed, not kept by the action", 2, sense18, false,
		    "0x02 (Check Condition), sense key 0x5 (Illegal Request), additional sense 0x24/0x00 "
		    "(Invalid field in cdb)" },
		{ "fixed, deferred, information valid", 2,
		    { 0xF1, 0, 0x03, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x11, 0x01, 0, 0, 0, 0 }, true,
		    "0x02 (Check Condition), sense key 0x3 (Medium Error), additional sense 0x11/0x01 "
		    "(Read retries exhausted)" },
		{ "fixed, too short for the additional sense", 2, { 0x70, 0, 0x02, 0, 0, 0, 0, 0 },
		    true, "0x02 (Check Condition), sense key 0x2 (Not Ready)" },
		{ "fixed, additional length short of the additional sense", 2,
		    { 0x70, 0, 0x05, 0, 0, 0, 0, 0x04, 0, 0, 0, 0, 0x24, 0, 0, 0, 0, 0 }, true,
		    "0x02 (Check Condition), sense key 0x5 (Illegal Request)" },
		{ "fixed, too short for the key", 2, { 0x70, 0 }, true,
		    "0x02 (Check Condition), sense data too short (2 bytes)" },
		{ "descriptor, current", 2, { 0x72, 0x06, 0x29, 0x00, 0, 0, 0, 0 }, true,
		    "0x02 (Check Condition), sense key 0x6 (Unit Attention), additional sense 0x29/0x00 "
		    "(Power on, reset, or bus device reset occurred)" },
		{ "descriptor, deferred", 2, { 0x73, 0x0B, 0x47, 0x03, 0, 0, 0, 0 }, false,
		    "0x02 (Check Condition), sense key 0xb (Aborted Command), additional sense 0x47/0x03 "
		    "(Information unit iuCRC error detected)" },
		{ "descriptor, key only", 2, { 0x72, 0x0E }, true,
		    "0x02 (Check Condition), sense key 0xe (Miscompare)" },
		{ "unknown format", 2, { 0x7F, 0x05, 0x24, 0 }, true,
		    "0x02 (Check Condition), sense data with response code 0x7f" },
		{ "BUSY without sense", 8, {}, true, "0x08 (Busy)" },
		{ "TASK SET FULL without sense", 0x28, {}, false, "0x28 (Task Set Full)" },
		{ "status outside the enumeration", 0x06, {}, false,
		    "0x06 (Unknown status [0x6])" },
		{ "vendor-specific additional sense has no name", 2,
		    { 0x70, 0, 0x05, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x80, 0x01, 0, 0, 0, 0 }, true,
		    "0x02 (Check Condition), sense key 0x5 (Illegal Request), additional sense 0x80/0x01" },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		uint32_t flags = LIBSCSI_AF_READ | (c.rqsense ? LIBSCSI_AF_RQSENSE : 0);
		libscsi_action_t *ap = libscsi_action_alloc(hdl, 0x12, flags, buf.data(),
		    buf.size());
		ASSERT_NE(ap, nullptr);
		// The category is the same for every case, even those without sense bytes, so the text can
		// differ only through the status and the bytes given.
		sg_pt_standin::set(
		    { .category = SCSI_PT_RESULT_SENSE, .status = c.status, .sense = c.sense });
		EXPECT_EQ(libscsi_exec(ap, tp), 0);
		EXPECT_EQ(errmsg(), std::string("command 0x12 ended with status ") + c.ending);
		// However the command ended, it did complete, so the handle records a message but no
		// error.
		EXPECT_EQ(libscsi_errno(hdl), LIBSCSI_ENONE);
		libscsi_action_free(ap);
	}
}

// Sense data as a real kernel returned it reaches the action whole and is
// named as the kernel's own tools named it.
TEST_F(LinuxCommand, SenseDataFromARealKernelIsKeptAndDescribed)
{
	for (const auto &c : ssd_test::captured_senses) {
		SCOPED_TRACE(c.file);
		const std::vector<uint8_t> captured = ssd_test::data_file(c.file);
		// Guards the input: a missing or cut capture file should stop the test here and not look
		// like an engine fault.
		ASSERT_EQ(captured.size(), 18u);
		// The capture's own opcode is used because the message begins with it.
		libscsi_action_t *ap = libscsi_action_alloc(hdl, c.opcode,
		    LIBSCSI_AF_READ | LIBSCSI_AF_RQSENSE, buf.data(), buf.size());
		ASSERT_NE(ap, nullptr);
		sg_pt_standin::set(
		    { .category = SCSI_PT_RESULT_SENSE, .status = 2, .sense = captured });
		EXPECT_EQ(libscsi_exec(ap, tp), 0);
		EXPECT_EQ(libscsi_action_get_status(ap), SAM4_STATUS_CHECK_CONDITION);
		uint8_t *sense = nullptr;
		size_t senselen = 0;
		ASSERT_EQ(libscsi_action_get_sense(ap, &sense, nullptr, &senselen), 0);
		// Built from the reported length, so bytes lost or added fail the comparison as surely as
		// changed ones.
		EXPECT_EQ(std::vector<uint8_t>(sense, sense + senselen), captured);
		char start[64];
		std::snprintf(start, sizeof start, "command 0x%02x ended with status ",
		    static_cast<unsigned>(c.opcode));
		EXPECT_EQ(errmsg(), std::string(start) + c.ending);
		libscsi_action_free(ap);
	}
}

TEST_F(LinuxCommand, AFailedRunForgetsTheResultsOfTheLastOne)
{
	libscsi_action_t *ap = libscsi_action_alloc(hdl, 0x12, LIBSCSI_AF_READ, buf.data(),
	    buf.size());
	ASSERT_NE(ap, nullptr);
	// The first run must leave something to forget: a completed command with a status other than
	// the one a failed run reports.
	sg_pt_standin::set({ .status = 2 });
	ASSERT_EQ(libscsi_exec(ap, tp), 0);
	EXPECT_EQ(libscsi_action_get_status(ap), SAM4_STATUS_CHECK_CONDITION);
	sg_pt_standin::set({ .do_result = -EIO });
	// The same action is run again without being allocated anew, so anything kept from the first
	// run would show in the checks below.
	EXPECT_EQ(libscsi_exec(ap, tp), -1);
	EXPECT_EQ(libscsi_action_get_status(ap), SAM4_STATUS_TASK_ABORTED);
	size_t len = 0;
	EXPECT_EQ(libscsi_action_get_buffer(ap, nullptr, nullptr, &len), -1);
	libscsi_action_free(ap);
}

TEST_F(LinuxCommand, ActionAndTargetOfDifferentHandlesDoNotMix)
{
	libscsi_hdl_t *other = libscsi_init(LIBSCSI_VERSION, nullptr);
	ASSERT_NE(other, nullptr);
	libscsi_action_t *ap = libscsi_action_alloc(other, 0x00, 0, nullptr, 0);
	ASSERT_NE(ap, nullptr);
	EXPECT_EQ(libscsi_exec(ap, tp), -1);
	// The error is recorded on the action's handle, not on the target's.
	EXPECT_STREQ(libscsi_errmsg(other),
	    "the action and the target belong to different handles");
	// The mismatch is found before anything is sent: the pass-through saw no command.
	EXPECT_EQ(rec().commands, 0);
	// The action goes before the handle that it was allocated from.
	libscsi_action_free(ap);
	libscsi_fini(other);
}

TEST_F(LinuxEngine, OpenAllocationFailuresLeaveNothingAllocated)
{
	SKIP_UNLESS_FAILALLOC_ACTIVE();
	// Fails the first allocation inside the open, then the second, and so on, until an open
	// completes without reaching the armed one. The loop has no condition of its own; the
	// ASSERT_LT at its end stops it should that never happen.
	for (unsigned nth = 1;; nth++) {
		SCOPED_TRACE("allocation " + std::to_string(nth));
		sg_pt_standin::set({});
		failalloc_arm(nth, reinterpret_cast<const void *>(&libscsi_open));
		libscsi_target_t *tp = libscsi_open(hdl, nullptr, "/dev/null");
		// Disarmed straight after the call, so that allocations made by the test's own checks are
		// not made to fail.
		failalloc_disarm();
		if (!failalloc_fired()) {
			ASSERT_NE(tp, nullptr);
			libscsi_close(hdl, tp);
			EXPECT_EQ(failalloc_live(), 0u);
			// Reaching 3 without a failure means that the open makes exactly two allocations. A
			// change in that number has to be followed here.
			EXPECT_EQ(nth, 3u) << "the target and the engine's state";
			return;
		}
		EXPECT_EQ(tp, nullptr);
		EXPECT_EQ(libscsi_errno(hdl), LIBSCSI_ENOMEM);
		EXPECT_EQ(failalloc_live(), 0u);
		// An allocation may fail after the device was opened, so the descriptor and the
		// pass-through object are checked along with the memory.
		EXPECT_EQ(rec().opens, rec().closes);
		EXPECT_EQ(rec().constructs, rec().destructs);
		ASSERT_LT(nth, 8u);
	}
}

} // namespace
