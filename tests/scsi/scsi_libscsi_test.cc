// SPDX-License-Identifier: MIT
// libscsi as it ships: handles, engine selection, targets that are no SCSI
// pass-through device (also through the layer), actions and their state
// before execution, argument checks, allocation failures.
#include "libscsi.h"
#include "libssd_lsi.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "failalloc.h"
#include "failalloc_active.h"

namespace {

struct handle_deleter {
	void operator()(libscsi_hdl_t *h) const { libscsi_fini(h); }
};
using handle_ptr = std::unique_ptr<libscsi_hdl_t, handle_deleter>;

// The result is null if libscsi_init fails; unique_ptr then does not call the deleter.
handle_ptr new_handle()
{
	return handle_ptr(libscsi_init(LIBSCSI_VERSION, nullptr));
}

// A loop device node, or empty when the system has none.
std::string find_loop_device()
{
	for (int i = 0; i < 8; i++) {
		std::string path = "/dev/loop" + std::to_string(i);
		struct stat st;
		// Other kinds of file under that name do not count. A loop node need not have a file
		// attached to be found.
		if (stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode))
			return path;
	}
	return {};
}

// The name is built from the process id alone, so two objects alive at once in one process would
// share a file, and the first to go would remove it for both.
class TempFile {
public:
	TempFile()
	{
		path_ = std::filesystem::temp_directory_path() /
		    ("libscsi_test_" + std::to_string(getpid()));
		std::ofstream(path_) << "not a device\n";
	}
	~TempFile() { std::filesystem::remove(path_); }
	std::string path() const { return path_.string(); }

private:
	std::filesystem::path path_;
};

TEST(LibscsiHandle, OnlyVersionOneMakesAHandle)
{
	libscsi_errno_t err = LIBSCSI_ENONE;
	for (unsigned version : { 0u, 2u, 0xFFFFFFFFu }) {
		SCOPED_TRACE(version);
		err = LIBSCSI_ENONE;
		EXPECT_EQ(libscsi_init(version, &err), nullptr);
		EXPECT_EQ(err, LIBSCSI_EVERSION);
	}
	EXPECT_EQ(libscsi_init(2, nullptr), nullptr) << "the error out-parameter may be null";

	// An error value that a successful init has no reason to store, so an unwanted write to it
	// would show.
	err = LIBSCSI_EDESC;
	handle_ptr h(libscsi_init(1, &err));
	ASSERT_NE(h, nullptr);
	EXPECT_EQ(err, LIBSCSI_EDESC) << "untouched on success";
	EXPECT_EQ(libscsi_errno(h.get()), LIBSCSI_ENONE);
	EXPECT_STREQ(libscsi_errmsg(h.get()), "no error");
}

TEST(LibscsiHandle, NullArgumentsAreRefusedOrIgnored)
{
	EXPECT_STREQ(libscsi_errmsg(nullptr), "no handle");
	EXPECT_EQ(libscsi_errno(nullptr), LIBSCSI_EINVAL);
	EXPECT_EQ(libscsi_open(nullptr, nullptr, "/dev/null"), nullptr);
	EXPECT_EQ(libscsi_action_alloc(nullptr, 0x12, 0, nullptr, 0), nullptr);
	EXPECT_EQ(libscsi_exec(nullptr, nullptr), -1);
	EXPECT_EQ(libscsi_action_get_cdb(nullptr), nullptr);
	EXPECT_EQ(libscsi_action_get_cdblen(nullptr), 0u);
	EXPECT_EQ(libscsi_action_get_status(nullptr), SAM4_STATUS_TASK_ABORTED);
	EXPECT_EQ(libscsi_action_get_buffer(nullptr, nullptr, nullptr, nullptr), -1);
	EXPECT_EQ(libscsi_action_get_sense(nullptr, nullptr, nullptr, nullptr), -1);
	// The release functions accept null, which lets cleanup code call them without checking how
	// far it got; the allocation tests below depend on that.
	libscsi_fini(nullptr);
	libscsi_action_free(nullptr);
	handle_ptr h = new_handle();
	libscsi_close(h.get(), nullptr);

	EXPECT_EQ(libscsi_open(h.get(), nullptr, nullptr), nullptr);
	EXPECT_EQ(libscsi_errno(h.get()), LIBSCSI_EINVAL);
	EXPECT_STREQ(libscsi_errmsg(h.get()), "no target given");
}

// A null engine leaves the choice to libscsi, which goes by the target. The message is compared as
// a whole.
struct refusal_case {
	const char *name;
	std::string path;
	const char *engine;
	libscsi_errno_t err;
	std::string message;
};

// Opens that must fail, each with a message naming the reason; also through
// the layer, whose trace names the path.
// The process's open descriptors.
size_t open_descriptors()
{
	// Walking the directory opens a descriptor that is counted as well. It adds the same one to
	// each call, so comparing two results stays exact.
	size_t n = 0;
	for ([[maybe_unused]] const auto &e : std::filesystem::directory_iterator("/proc/self/fd"))
		n++;
	return n;
}

void check_refusals(const std::vector<refusal_case> &cases)
{
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		// A new handle for each case, so an error left by an earlier case cannot satisfy the
		// checks.
		handle_ptr h = new_handle();
		ASSERT_NE(h, nullptr);
		// Counted after the handle exists, so that the comparison covers just what the open itself
		// did.
		size_t before = open_descriptors();
		EXPECT_EQ(libscsi_open(h.get(), c.engine, c.path.c_str()), nullptr);
		EXPECT_EQ(libscsi_errno(h.get()), c.err);
		EXPECT_EQ(std::string(libscsi_errmsg(h.get())), c.message);
		EXPECT_EQ(open_descriptors(), before) << "the refusal closed what it opened";
	}
}

// A global, because the trace callback receives a format and its arguments but no pointer of the
// caller's.
std::string trace_text;
// The 0 tells the compiler that the arguments arrive as a va_list, so it checks the format string
// but not the arguments against it.
void record_trace(const char *fmt, va_list ap) __attribute__((format(printf, 1, 0)));
void record_trace(const char *fmt, va_list ap)
{
	// A message is cut to 511 characters and a terminator, so a path long enough to overflow that
	// would fail the comparison in check_layer_refuses.
	char text[512];
	std::vsnprintf(text, sizeof text, fmt, ap);
	trace_text += text;
}

void check_layer_refuses(const std::string &path)
{
	SCOPED_TRACE("through the layer: " + path);
	// The text adds up over calls. Starting empty lets the comparison below also catch a second
	// trace line.
	trace_text.clear();
	lsi_data_t lsi{};
	lsi_set_debug_funcs(&lsi, record_trace, nullptr);
	EXPECT_EQ(lsi_scsi_init(&lsi, path.c_str()), LSIRC_TARGET_OPEN_FAILED);
	EXPECT_EQ(trace_text, "lsi_scsi_init: Error opening libscsi target: " + path + "\n");
	// The handle made on the way has to be gone after the failure, not just the target.
	// lsi_scsi_fini is then called on the emptied structure, as a caller that cleans up regardless
	// would do.
	EXPECT_EQ(lsi.lsid_hdl, nullptr);
	EXPECT_EQ(lsi.lsid_target, nullptr);
	lsi_scsi_fini(&lsi);
}

TEST(LibscsiOpen, TargetsThatAreNoPassThroughDeviceAreRefused)
{
	TempFile file;
	// A FIFO with no writer would block an opener that waits; the alarm
	// ends the test program if one does.
	std::string fifo = file.path() + ".fifo";
	ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
	// SIGALRM is not handled here, so its default action ends the program after 30 seconds if an
	// open hangs.
	alarm(30);
	// The same path appears under several engines because the reason depends on who looks: the
	// FIFO is no device node for the default choice, but no drive description for the emulated
	// engine.
	check_refusals({
	    { "FIFO", fifo, nullptr, LIBSCSI_ENOTSUP, fifo + ": not a device node" },
	    { "FIFO through the named emulated engine", fifo, "emulated", LIBSCSI_EDESC,
		fifo + ": not a drive description (a regular file of at most 1048576 bytes)" },
	    { "nonexistent path", "/nonexistent/sg0", nullptr, LIBSCSI_ESYS,
		"cannot open /nonexistent/sg0: No such file or directory" },
	    { "character device that is not SCSI", "/dev/null", nullptr, LIBSCSI_ENOTSUP,
		"/dev/null: a character device that is not SCSI" },
	    { "the same through the named Linux engine", "/dev/null", "linux", LIBSCSI_ENOTSUP,
		"/dev/null: a character device that is not SCSI" },
	    { "regular file through the named Linux engine", file.path(), "linux", LIBSCSI_ENOTSUP,
		file.path() + ": a regular file, not a SCSI device" },
	    { "regular file that is no drive description", file.path(), nullptr, LIBSCSI_EDESC,
		file.path() +
		    ":1: not a drive description: expected a keyword (vendor, product, "
		    "revision, serial, page, refuse, ata-model, ata-firmware, ata-gpl, "
		    "ata-log, ata-sense, ata-smart, ata-smart-attributes, ata-smart-data, "
		    "nvme-model, nvme-serial, nvme-firmware, nvme-smart-log, "
		    "nvme-smart-log-fails), hex bytes or a comment" },
	    { "directory", "/", nullptr, LIBSCSI_ENOTSUP, "/: not a device node" },
	    { "unknown engine", "/dev/null", "fibre", LIBSCSI_ENOENGINE,
		"no engine named \"fibre\"" },
	    // The NVMe engine, loaded from beside libscsi.so.1, checks the node.
	    { "character device through the named NVMe engine", "/dev/null", "nvme",
		LIBSCSI_ENOTSUP, "/dev/null: not an NVMe controller or namespace" },
	    { "regular file through the named NVMe engine", file.path(), "nvme", LIBSCSI_ENOTSUP,
		file.path() + ": not an NVMe controller or namespace" },
	    { "missing path through the named NVMe engine", "/nonexistent/nvme0", "nvme",
		LIBSCSI_ESYS, "cannot open /nonexistent/nvme0: No such file or directory" },
	});
	// Cancels the alarm, which would otherwise hit a later test. A failed ASSERT in check_refusals
	// returns only from that helper, so this line is still reached.
	alarm(0);
	std::filesystem::remove(fifo);
	check_layer_refuses("/nonexistent/sg0");
	check_layer_refuses("/dev/null");
}

TEST(LibscsiOpen, BlockDeviceThatIsNotScsiIsRefused)
{
	std::string loop = find_loop_device();
	if (loop.empty())
		GTEST_SKIP() << "this system has no loop device node (/dev/loop0..7)";
	check_refusals({ { "loop device", loop, nullptr, LIBSCSI_ENOTSUP,
	    loop + ": a block device that is not SCSI" } });
	check_layer_refuses(loop);
}

struct group_case {
	uint8_t opcode;
	size_t cdblen; // 0: refused
};

// The group is the top three bits of the opcode: 0x12 >> 5 is 0 and gives 6 bytes, 0x4D >> 5 is 2
// and gives 10, 0xA0 >> 5 is 5 and gives 12. The table takes opcodes from both ends of several
// groups to pin down the borders.
TEST(LibscsiAction, CommandBlockLengthFollowsTheOpcodeGroup)
{
	const group_case cases[] = {
		{ 0x00, 6 }, { 0x12, 6 }, { 0x1F, 6 }, // group 0
		{ 0x28, 10 }, { 0x3F, 10 },	       // group 1
		{ 0x4D, 10 }, { 0x5A, 10 },	       // group 2
		{ 0x60, 0 }, { 0x7F, 0 },	       // group 3: reserved
		{ 0x88, 16 }, { 0x9E, 16 },	       // group 4
		{ 0xA0, 12 }, { 0xBF, 12 },	       // group 5
		{ 0xC0, 10 }, { 0xFF, 10 },	       // groups 6, 7: vendor specific
	};
	handle_ptr h = new_handle();
	for (const auto &c : cases) {
		SCOPED_TRACE(testing::Message() << "opcode 0x" << std::hex << unsigned{ c.opcode });
		libscsi_action_t *ap = libscsi_action_alloc(h.get(), c.opcode, 0, nullptr, 0);
		if (c.cdblen == 0) {
			EXPECT_EQ(ap, nullptr);
			EXPECT_EQ(libscsi_errno(h.get()), LIBSCSI_EINVAL);
			char want[96];
			std::snprintf(want, sizeof want,
			    "operation code 0x%02x: its group has no fixed command length",
			    unsigned{ c.opcode });
			EXPECT_STREQ(libscsi_errmsg(h.get()), want);
			continue;
		}
		ASSERT_NE(ap, nullptr);
		EXPECT_EQ(libscsi_action_get_cdblen(ap), c.cdblen);
		const uint8_t *cdb = libscsi_action_get_cdb(ap);
		// A new command block is zero except for the opcode, so callers need to set just the
		// fields they use.
		std::vector<uint8_t> want(c.cdblen, 0);
		want[0] = c.opcode;
		EXPECT_EQ(std::vector<uint8_t>(cdb, cdb + c.cdblen), want);
		libscsi_action_free(ap);
	}
}

// Each refused row breaks one rule, and the message shows which check caught it. Allocation does
// not run the command, so the uninitialised buffer is not read by the test.
TEST(LibscsiAction, FlagsAndBufferAreChecked)
{
	uint8_t buf[64];
	struct {
		const char *name;
		uint32_t flags;
		void *buf;
		size_t len;
		const char *message; // null: accepted
	} cases[] = {
		{ "read into a buffer, silent, with sense",
		    LIBSCSI_AF_READ | LIBSCSI_AF_SILENT | LIBSCSI_AF_RQSENSE, buf, sizeof buf,
		    nullptr },
		{ "write from a buffer", LIBSCSI_AF_WRITE, buf, sizeof buf, nullptr },
		{ "no data", 0, nullptr, 0, nullptr },
		{ "unknown flag", LIBSCSI_AF_READ | 0x1u, buf, sizeof buf,
		    "unknown action flags 0x00000001" },
		{ "both directions", LIBSCSI_AF_READ | LIBSCSI_AF_WRITE, buf, sizeof buf,
		    "an action moves data one way only" },
		{ "buffer without a direction", 0, buf, sizeof buf,
		    "a data buffer needs an address and LIBSCSI_AF_READ or LIBSCSI_AF_WRITE" },
		{ "length without a buffer", LIBSCSI_AF_READ, nullptr, 8,
		    "a data buffer needs an address and LIBSCSI_AF_READ or LIBSCSI_AF_WRITE" },
		{ "longer than an int counts", LIBSCSI_AF_READ, buf, size_t{ 1 } << 31,
		    "a data buffer of 2147483648 bytes is too long" },
	};
	handle_ptr h = new_handle();
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		libscsi_action_t *ap = libscsi_action_alloc(h.get(), 0x4D, c.flags, c.buf, c.len);
		if (c.message == nullptr) {
			EXPECT_NE(ap, nullptr);
			libscsi_action_free(ap);
			continue;
		}
		EXPECT_EQ(ap, nullptr);
		EXPECT_EQ(libscsi_errno(h.get()), LIBSCSI_EINVAL);
		EXPECT_STREQ(libscsi_errmsg(h.get()), c.message);
	}
}

TEST(LibscsiAction, ResultsAreUnavailableBeforeExecution)
{
	handle_ptr h = new_handle();
	uint8_t buf[32];
	libscsi_action_t *ap = libscsi_action_alloc(h.get(), 0x12,
	    LIBSCSI_AF_READ | LIBSCSI_AF_RQSENSE, buf, sizeof buf);
	ASSERT_NE(ap, nullptr);
	EXPECT_EQ(libscsi_action_get_status(ap), SAM4_STATUS_TASK_ABORTED);

	uint8_t *ptr = nullptr;
	// 99 is neither the buffer's size nor a length that could result here, so a failed getter that
	// wrote to its outputs would be noticed below.
	size_t size = 99, len = 99;
	EXPECT_EQ(libscsi_action_get_buffer(ap, &ptr, &size, &len), -1);
	EXPECT_EQ(libscsi_errno(h.get()), LIBSCSI_ENOTDONE);
	EXPECT_STREQ(libscsi_errmsg(h.get()), "the action has not been executed");
	EXPECT_EQ(libscsi_action_get_sense(ap, &ptr, &size, &len), -1);
	EXPECT_EQ(libscsi_errno(h.get()), LIBSCSI_ENOTDONE);
	EXPECT_EQ(ptr, nullptr);
	EXPECT_EQ(size, 99u);
	EXPECT_EQ(len, 99u);

	// Executing on no target fails and leaves the action unexecuted.
	EXPECT_EQ(libscsi_exec(ap, nullptr), -1);
	EXPECT_EQ(libscsi_errno(h.get()), LIBSCSI_EINVAL);
	EXPECT_STREQ(libscsi_errmsg(h.get()), "no target given");
	// The failed exec did not mark the action as done, so its results are still refused.
	EXPECT_EQ(libscsi_action_get_buffer(ap, nullptr, nullptr, &len), -1);
	libscsi_action_free(ap);

	ap = libscsi_action_alloc(h.get(), 0x12, LIBSCSI_AF_READ, buf, sizeof buf);
	ASSERT_NE(ap, nullptr);
	// This action has not been executed either, yet the error is about the missing flag: that
	// check comes before the one for execution.
	EXPECT_EQ(libscsi_action_get_sense(ap, &ptr, nullptr, &len), -1);
	EXPECT_EQ(libscsi_errno(h.get()), LIBSCSI_EINVAL);
	EXPECT_STREQ(libscsi_errmsg(h.get()),
	    "the action was allocated without LIBSCSI_AF_RQSENSE");
	libscsi_action_free(ap);
}

TEST(LibscsiHandle, HandlesAreIndependent)
{
	handle_ptr a = new_handle(), b = new_handle();
	// A failed open stores its error in the handle it was given, and the other handle must still
	// report none.
	EXPECT_EQ(libscsi_open(a.get(), nullptr, "/dev/null"), nullptr);
	EXPECT_STREQ(libscsi_errmsg(b.get()), "no error");
	EXPECT_EQ(libscsi_errno(b.get()), LIBSCSI_ENONE);
}

// Fails each allocation libscsi makes in @call in turn until one completes;
// every failed run leaves nothing allocated.
template <typename Call>
void sweep(Call call)
{
	// Ends at the first run in which no allocation failed. A call that makes two allocations fails
	// for nth 1 and 2 and completes for nth 3. The limit of 15 runs keeps a call that never
	// completes from looping on.
	for (unsigned nth = 1; nth < 16; nth++) {
		SCOPED_TRACE("allocation " + std::to_string(nth));
		failalloc_arm(nth, reinterpret_cast<const void *>(&libscsi_init));
		bool ok = call();
		failalloc_disarm();
		// Holds for the successful run as well, so @call has to release whatever it obtained
		// before it returns.
		EXPECT_EQ(failalloc_live(), 0u);
		// If nothing was made to fail, nth is past the last allocation and the call ran
		// undisturbed, so it must have succeeded. If something did fail, a success would mean the
		// failure was swallowed.
		if (!failalloc_fired()) {
			EXPECT_TRUE(ok);
			return;
		}
		EXPECT_FALSE(ok);
	}
	ADD_FAILURE() << "more allocations than expected";
}

TEST(LibscsiAllocation, FailuresLeaveNothingAllocated)
{
	SKIP_UNLESS_FAILALLOC_ACTIVE();
	sweep([] {
		libscsi_errno_t err = LIBSCSI_ENONE;
		libscsi_hdl_t *h = libscsi_init(1, &err);
		if (h == nullptr) {
			EXPECT_EQ(err, LIBSCSI_ENOMEM);
			return false;
		}
		libscsi_fini(h);
		return true;
	});

	// Made before the sweeps arm the failures, so it is neither made to fail nor counted:
	// failalloc_live is expected to be 0 while this handle still exists.
	handle_ptr h = new_handle();
	uint8_t buf[8];
	sweep([&] {
		libscsi_action_t *ap = libscsi_action_alloc(h.get(), 0x12, LIBSCSI_AF_READ, buf,
		    sizeof buf);
		if (ap == nullptr) {
			EXPECT_EQ(libscsi_errno(h.get()), LIBSCSI_ENOMEM);
			EXPECT_STREQ(libscsi_errmsg(h.get()), "cannot allocate an action");
			return false;
		}
		libscsi_action_free(ap);
		return true;
	});

	// An NVMe drive description: each allocation of its open can fail.
	const std::string nvme = SSD_EXAMPLE_DRIVES "/nvme-ssd-used-12.txt";
	// The error has to be readable after the failed open, when memory has run short, and the same
	// handle has to work again in the next run.
	sweep([&] {
		libscsi_target_t *tp = libscsi_open(h.get(), nullptr, nvme.c_str());
		if (tp == nullptr) {
			EXPECT_EQ(libscsi_errno(h.get()), LIBSCSI_ENOMEM);
			return false;
		}
		libscsi_close(h.get(), tp);
		return true;
	});

	// An emulated MegaRAID controller: its open reads the controller's and
	// each drive's description; listing its drives allocates the PD list.
	const std::string controller = "megaraid:" SSD_EXAMPLE_DRIVES "/megaraid/controller.txt";
	// Not a sweep(), which demands that each injected failure makes the call fail. Here one may be
	// absorbed, so a run can succeed although an allocation failed, and the loop goes on to the
	// next.
	for (unsigned nth = 1;; nth++) {
		SCOPED_TRACE("allocation " + std::to_string(nth));
		ASSERT_LT(nth, 64u) << "more allocations than expected";
		// Cleared in each run, so the length checked below cannot come from an earlier one.
		uint8_t luns[64] = {};
		failalloc_arm(nth, reinterpret_cast<const void *>(&libscsi_init));
		libscsi_target_t *tp = libscsi_open(h.get(), nullptr, controller.c_str());
		libscsi_action_t *ap = nullptr;
		// Stays -1 if the open or the action's allocation fails, so the three ways to fail are
		// checked together below.
		int rc = -1;
		if (tp != nullptr) {
			ap = libscsi_action_alloc(h.get(), 0xA0, LIBSCSI_AF_READ, luns,
			    sizeof luns);
			if (ap != nullptr) {
				// Byte 9 is the low byte of the allocation length. 64 fits in it, and the bytes
				// above are already zero.
				libscsi_action_get_cdb(ap)[9] = sizeof luns;
				rc = libscsi_exec(ap, tp);
			}
		}
		// Either pointer may be null here. Both are released before the live count is read, or
		// they would show up as leaks.
		libscsi_action_free(ap);
		libscsi_close(h.get(), tp);
		failalloc_disarm();
		EXPECT_EQ(failalloc_live(), 0u);
		if (!failalloc_fired()) {
			EXPECT_EQ(rc, 0) << libscsi_errmsg(h.get());
			// Byte 3 is the low byte of the list length, and each LUN takes 8 bytes: 3 * 8 is 24.
			EXPECT_EQ(luns[3], 24) << "three drives";
			break;
		}
		// A page that cannot be shrunk to its size is kept as it was read.
		if (rc == 0) {
			EXPECT_EQ(luns[3], 24);
			continue;
		}
		// Read after the action and target were released, so the cleanup must not overwrite the
		// handle's error.
		EXPECT_EQ(libscsi_errno(h.get()), LIBSCSI_ENOMEM) << libscsi_errmsg(h.get());
	}

	// A refused target releases what its open allocated.
	for (unsigned nth = 1; nth <= 2; nth++) {
		failalloc_arm(nth, reinterpret_cast<const void *>(&libscsi_init));
		EXPECT_EQ(libscsi_open(h.get(), nullptr, "/dev/null"), nullptr);
		failalloc_disarm();
		EXPECT_EQ(failalloc_live(), 0u);
	}
}

} // namespace
