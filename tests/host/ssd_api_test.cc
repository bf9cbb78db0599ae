// SPDX-License-Identifier: MIT
// The plug-in host: file names, the three attempts, the error out, slots,
// close ordering, the support test and the host's traces.
#include "libssd.h"

#include <cctype>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "capture.h"
#include "fixture_events.h"
#include "made_locale.h"
#include "plugin_dir_shim.h"
#include "plugin_fixture.h"

using ssd_test::builtin_records;
using ssd_test::capture_stdout;
using ssd_test::installed;
using ssd_test::PluginDirTest;
using strings = std::vector<std::string>;

namespace {

// The file constants are what the two drive strings fold to: letters go to lower case and spaces
// become hyphens, so "Big Disk" gives big-disk.so, and adding "Fast SSD 200" after an underscore
// gives big-disk_fast-ssd-200.so. Change V or P and A, B and the literal names in the tables must
// follow.
constexpr const char *V = "Big Disk";
constexpr const char *P = "Fast SSD 200";
constexpr const char *A = "big-disk.so";
constexpr const char *B = "big-disk_fast-ssd-200.so";
constexpr const char *T = "t10.so";
constexpr const char *dev = "/dev/sdq";

// One ssd_open call and what must be seen of it. The rows are initialised by position, so a new
// member has to be added to each row in the same place.
struct open_case {
	const char *name;
	// Pairs of file name and fixture name. Events carry the fixture's name, lookups the file's, so
	// { A, "ok_a" } shows as "stat big-disk.so" in one list and "load ok_a" in the other.
	std::vector<installed> files;
	const char *vendor;
	const char *product;
	const char *path;
	int err;		  // the error out; a handle exactly when 0
	const char *vendor_slot;  // file in the vendor slot, or null
	const char *product_slot; // file in the product slot, or null
	strings asked;		  // what the host looked for, in order
	// Includes the finalising and unloading that a failing open does itself: VendorAloneOnly loads
	// ok_a, finds no second plug-in and takes ok_a down again before it returns.
	strings events;		  // fixture events during the open
	strings close_events;	  // fixture events during ssd_close
};

// Loading, initialising and both ends of one ok_* fixture.
strings opened(const char *tag, const char *prev = "none")
{
	// The priv part is what the shared private pointer held on entry to initialise: "none" for the
	// first plug-in, the earlier plug-in's tag for the second. So opened("ok_b", "ok_a") ends in
	// "init ok_b priv=ok_a".
	return { std::string("load ") + tag, std::string("init ") + tag + " priv=" + prev };
}
// @priv is the tag of whichever plug-in initialised last, not of the one being closed: after ok_a
// and then ok_b were opened, ok_a is finalised with priv=ok_b.
strings closed(const char *tag, const char *priv)
{
	return { std::string("fini ") + tag + " priv=" + priv, std::string("unload ") + tag };
}
// An initialise that returns an error is followed by the unload alone; there is no "fini" line,
// because finalise is not run on a plug-in that never came up.
strings failed(const char *tag)
{
	return { std::string("load ") + tag, std::string("init ") + tag,
		std::string("unload ") + tag };
}
// Takes the left side by value so that it can be extended and returned, which lets the rows chain
// several event lists in the order they must happen.
strings operator+(strings a, const strings &b)
{
	a.insert(a.end(), b.begin(), b.end());
	return a;
}

// The rows pin these rules. Attempts run in the order vendor alone, two names, generic; a null
// name or one with a slash drops the attempts that need it. SSDRC_NOT_SUPPORTED from initialise
// moves on to the next attempt, while another failure ends the open with that code. With a product
// given, a vendor-alone plug-in is not enough by itself. The generic plug-in is tried only when
// the two-name one did not serve; it takes the vendor slot if that is empty, else the product
// slot.
const open_case open_cases[] = {
	{ "NullPath", { { A, "ok_a" } }, V, P, nullptr, SSDRC_INVALID_PATH, nullptr, nullptr, {},
	    {}, {} },
	{ "NullPathAndVendor", { { T, "ok_c" } }, nullptr, nullptr, nullptr, SSDRC_INVALID_PATH,
	    nullptr, nullptr, {}, {}, {} },
	{ "VendorAloneAndTwoName", { { A, "ok_a" }, { B, "ok_b" }, { T, "ok_c" } }, V, P, dev, 0, A,
	    B,
	    { "stat big-disk.so", "dlopen big-disk.so", "stat big-disk_fast-ssd-200.so",
		"dlopen big-disk_fast-ssd-200.so" },
	    opened("ok_a") + opened("ok_b", "ok_a"),
	    closed("ok_b", "ok_b") + closed("ok_a", "ok_b") },
	{ "TwoNameOnly", { { B, "ok_b" }, { T, "ok_c" } }, V, P, dev, 0, nullptr, B,
	    { "stat big-disk.so", "stat big-disk_fast-ssd-200.so",
		"dlopen big-disk_fast-ssd-200.so" },
	    opened("ok_b"), closed("ok_b", "ok_b") },
	{ "GenericOnly", { { T, "ok_c" } }, V, P, dev, 0, T, nullptr,
	    { "stat big-disk.so", "stat big-disk_fast-ssd-200.so", "stat t10.so", "dlopen t10.so" },
	    opened("ok_c"), closed("ok_c", "ok_c") },
	{ "VendorAloneAndGeneric", { { A, "ok_a" }, { T, "ok_c" } }, V, P, dev, 0, A, T,
	    { "stat big-disk.so", "dlopen big-disk.so", "stat big-disk_fast-ssd-200.so",
		"stat t10.so", "dlopen t10.so" },
	    opened("ok_a") + opened("ok_c", "ok_a"),
	    closed("ok_c", "ok_c") + closed("ok_a", "ok_c") },
	{ "VendorAloneOnly", { { A, "ok_a" } }, V, P, dev, SSDRC_NOT_SUPPORTED, nullptr, nullptr,
	    { "stat big-disk.so", "dlopen big-disk.so", "stat big-disk_fast-ssd-200.so",
		"stat t10.so" },
	    opened("ok_a") + closed("ok_a", "ok_a"), {} },
	{ "NothingInstalled", {}, V, P, dev, SSDRC_NOT_SUPPORTED, nullptr, nullptr,
	    { "stat big-disk.so", "stat big-disk_fast-ssd-200.so", "stat t10.so" }, {}, {} },
	{ "NullProductVendorAlone", { { A, "ok_a" }, { T, "ok_c" } }, V, nullptr, dev, 0, A,
	    nullptr, { "stat big-disk.so", "dlopen big-disk.so" }, opened("ok_a"),
	    closed("ok_a", "ok_a") },
	{ "NullProductGeneric", { { T, "ok_c" } }, V, nullptr, dev, 0, T, nullptr,
	    { "stat big-disk.so", "stat t10.so", "dlopen t10.so" }, opened("ok_c"),
	    closed("ok_c", "ok_c") },
	{ "NullProductNotSupportedVendorAlone", { { A, "not_supported" }, { T, "ok_c" } }, V,
	    nullptr, dev, 0, T, nullptr,
	    { "stat big-disk.so", "dlopen big-disk.so", "stat t10.so", "dlopen t10.so" },
	    failed("not_supported") + opened("ok_c"), closed("ok_c", "ok_c") },
	{ "NullVendor", { { A, "ok_a" }, { T, "ok_c" } }, nullptr, P, dev, 0, T, nullptr,
	    { "stat t10.so", "dlopen t10.so" }, opened("ok_c"), closed("ok_c", "ok_c") },
	{ "NullVendorNoGeneric", { { A, "ok_a" } }, nullptr, P, dev, SSDRC_NOT_SUPPORTED, nullptr,
	    nullptr, { "stat t10.so" }, {}, {} },
	{ "VendorAloneNotLoadable", { { A, "not_an_object" }, { B, "ok_b" }, { T, "ok_c" } }, V, P,
	    dev, SSDRC_PLUGIN_OPEN, nullptr, nullptr, { "stat big-disk.so", "dlopen big-disk.so" },
	    {}, {} },
	{ "VendorAloneWithoutInitialize", { { A, "no_initialize" }, { B, "ok_b" } }, V, P, dev,
	    SSDRC_PLUGIN_INIT, nullptr, nullptr, { "stat big-disk.so", "dlopen big-disk.so" },
	    { "load no_initialize", "unload no_initialize" }, {} },
	{ "VendorAloneFailsWith7", { { A, "fails_7" }, { B, "ok_b" } }, V, P, dev, 7, nullptr,
	    nullptr, { "stat big-disk.so", "dlopen big-disk.so" }, failed("fails_7"), {} },
	{ "VendorAloneFailsWithMinus1", { { A, "fails_minus_1" }, { T, "ok_c" } }, V, P, dev, -1,
	    nullptr, nullptr, { "stat big-disk.so", "dlopen big-disk.so" }, failed("fails_minus_1"),
	    {} },
	{ "VendorAloneNotSupportedGoesOn", { { A, "not_supported" }, { B, "ok_b" } }, V, P, dev, 0,
	    nullptr, B,
	    { "stat big-disk.so", "dlopen big-disk.so", "stat big-disk_fast-ssd-200.so",
		"dlopen big-disk_fast-ssd-200.so" },
	    failed("not_supported") + opened("ok_b"), closed("ok_b", "ok_b") },
	{ "TwoNameFailsAfterVendorAlone", { { A, "ok_a" }, { B, "fails_7" }, { T, "ok_c" } }, V, P,
	    dev, 7, nullptr, nullptr,
	    { "stat big-disk.so", "dlopen big-disk.so", "stat big-disk_fast-ssd-200.so",
		"dlopen big-disk_fast-ssd-200.so" },
	    opened("ok_a") + failed("fails_7") + closed("ok_a", "ok_a"), {} },
	{ "TwoNameNotLoadableAfterVendorAlone", { { A, "ok_a" }, { B, "not_an_object" } }, V, P,
	    dev, SSDRC_PLUGIN_OPEN, nullptr, nullptr,
	    { "stat big-disk.so", "dlopen big-disk.so", "stat big-disk_fast-ssd-200.so",
		"dlopen big-disk_fast-ssd-200.so" },
	    opened("ok_a") + closed("ok_a", "ok_a"), {} },
	{ "GenericFailsAfterVendorAlone", { { A, "ok_a" }, { T, "fails_minus_1" } }, V, P, dev, -1,
	    nullptr, nullptr,
	    { "stat big-disk.so", "dlopen big-disk.so", "stat big-disk_fast-ssd-200.so",
		"stat t10.so", "dlopen t10.so" },
	    opened("ok_a") + failed("fails_minus_1") + closed("ok_a", "ok_a"), {} },
	{ "GenericWithoutInitialize", { { T, "no_initialize" } }, V, P, dev, SSDRC_PLUGIN_INIT,
	    nullptr, nullptr,
	    { "stat big-disk.so", "stat big-disk_fast-ssd-200.so", "stat t10.so", "dlopen t10.so" },
	    { "load no_initialize", "unload no_initialize" }, {} },
	{ "GenericNotLoadable", { { T, "not_an_object" } }, V, P, dev, SSDRC_PLUGIN_OPEN, nullptr,
	    nullptr,
	    { "stat big-disk.so", "stat big-disk_fast-ssd-200.so", "stat t10.so", "dlopen t10.so" },
	    {}, {} },
	{ "GenericNotSupported", { { T, "not_supported" } }, V, P, dev, SSDRC_NOT_SUPPORTED,
	    nullptr, nullptr,
	    { "stat big-disk.so", "stat big-disk_fast-ssd-200.so", "stat t10.so", "dlopen t10.so" },
	    failed("not_supported"), {} },
	{ "SlashInVendor", { { T, "ok_c" } }, "../Big Disk", P, dev, 0, T, nullptr,
	    { "stat t10.so", "dlopen t10.so" }, opened("ok_c"), closed("ok_c", "ok_c") },
	{ "SlashInProduct", { { T, "ok_c" } }, V, "x/../y", dev, 0, T, nullptr,
	    { "stat big-disk.so", "stat t10.so", "dlopen t10.so" }, opened("ok_c"),
	    closed("ok_c", "ok_c") },
	{ "EmptyProduct", { { "big-disk_.so", "ok_b" } }, V, "", dev, 0, nullptr, "big-disk_.so",
	    { "stat big-disk.so", "stat big-disk_.so", "dlopen big-disk_.so" }, opened("ok_b"),
	    closed("ok_b", "ok_b") },
	{ "TrailingSpacesKept", { { "abc-----.so", "ok_a" } }, "ABC     ", nullptr, dev, 0,
	    "abc-----.so", nullptr, { "stat abc-----.so", "dlopen abc-----.so" }, opened("ok_a"),
	    closed("ok_a", "ok_a") },
	{ "OnlyLettersAndSpacesFold", { { "a.b-c_d-9!.so", "ok_a" } }, "A.B c_D-9!", nullptr, dev,
	    0, "a.b-c_d-9!.so", nullptr, { "stat a.b-c_d-9!.so", "dlopen a.b-c_d-9!.so" },
	    opened("ok_a"), closed("ok_a", "ok_a") },
	// A vendor that folds to the generic plug-in's name: attempt 3 would
	// load the object attempt 1 already initialised.
	{ "VendorIsGeneric", { { T, "ok_c" } }, "T10", P, dev, 0, T, nullptr,
	    { "stat t10.so", "dlopen t10.so", "stat t10_fast-ssd-200.so" }, opened("ok_c"),
	    closed("ok_c", "ok_c") },
	{ "VendorIsGenericNotInstalled", {}, "t10", P, dev, SSDRC_NOT_SUPPORTED, nullptr, nullptr,
	    { "stat t10.so", "stat t10_fast-ssd-200.so" }, {}, {} },
	{ "WithoutFinalize", { { T, "without_fini" } }, nullptr, nullptr, dev, 0, T, nullptr,
	    { "stat t10.so", "dlopen t10.so" }, { "load without_fini", "init without_fini" },
	    { "unload without_fini" } },
};

// Rows print as their name (and gtest reads no padding bytes).
void PrintTo(const open_case &c, std::ostream *os)
{
	*os << c.name;
}

// Each row runs as a test of its own, so the plug-in directory and the records start fresh without
// the TearDown and SetUp calls that the looping tests below make.
class OpenTable : public PluginDirTest, public ::testing::WithParamInterface<open_case> {};

// Checks one slot of the handle, where name and library handle must be set together or be null
// together.
void expect_slot(const char *name, void *lib, const char *expected)
{
	if (expected == nullptr) {
		EXPECT_EQ(name, nullptr);
		EXPECT_EQ(lib, nullptr);
		return;
	}
	// Keeps the std::string below from being built from null. A fatal assertion leaves only this
	// helper, so the calling test carries on with its other checks.
	ASSERT_NE(name, nullptr);
	// The slot holds the full path of the plug-in, while the rows give the bare file name.
	EXPECT_EQ(std::string(name), ssd_test::builtin_path(expected));
	EXPECT_NE(lib, nullptr);
}

TEST_P(OpenTable, AttemptsErrorOutSlotsAndClose)
{
	const open_case &c = GetParam();
	install(c.files);
	// A value that no row expects, so an open that forgets to write the error out fails the row,
	// the successful ones included, where 0 has to be written.
	int err = -12345;
	auto *hdl = static_cast<ssd_t *>(ssd_open(c.vendor, c.product, c.path, &err));
	EXPECT_EQ(err, c.err);
	EXPECT_EQ(asked(), builtin_records(c.asked));
	EXPECT_EQ(events(), c.events);
	// A failed open must leave nothing behind: no handle, and no fixture still live from an
	// earlier attempt that had succeeded.
	if (c.err != 0) {
		EXPECT_EQ(hdl, nullptr);
		EXPECT_EQ(fixture_live(), 0);
		return;
	}
	ASSERT_NE(hdl, nullptr);
	expect_slot(hdl->ssd_vendor_libname, hdl->ssd_vendor_libhdl, c.vendor_slot);
	expect_slot(hdl->ssd_prod_libname, hdl->ssd_prod_libhdl, c.product_slot);
	EXPECT_EQ(hdl->ssd_errno, 0);

	// The event list keeps growing, so its length here marks where the events of the close begin.
	// In VendorAloneAndTwoName the open leaves 4 entries, the close makes it 8, and the last 4 are
	// compared.
	size_t before = events().size();
	ssd_close(hdl);
	// One named copy, so that both iterators below belong to the same vector.
	strings after = events();
	EXPECT_EQ(strings(after.begin() + static_cast<long>(before), after.end()), c.close_events);
	EXPECT_EQ(fixture_live(), 0);
}

// The row's name becomes part of the test's name, so it must be unique in the table and made of
// letters and digits, as gtest demands.
INSTANTIATE_TEST_SUITE_P(Host, OpenTable, ::testing::ValuesIn(open_cases),
    [](const auto &row) { return std::string(row.param.name); });

using Host = PluginDirTest;

// A FIFO, a socket or a device node named like a plug-in fails as an object
// that cannot be loaded, with the same trace, without reaching dlopen
// (which would wait on a FIFO forever).
TEST_F(Host, FilesThatAreNoObjectFailLikeAnUnloadableOne)
{
	// Each maker puts its kind of file at the given path and returns whether that worked. The
	// device is reached through a symlink to /dev/null, which stat() follows, since creating a
	// device node takes privileges.
	struct {
		const char *name;
		std::function<bool(const std::string &)> make;
	} kinds[] = {
		{ "FIFO", [](const std::string &p) { return mkfifo(p.c_str(), 0600) == 0; } },
		{ "socket",
		    [](const std::string &p) {
			    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
			    sockaddr_un addr{};
			    addr.sun_family = AF_UNIX;
			    if (fd < 0 || p.size() >= sizeof addr.sun_path)
				    return false;
			    // The extra byte is the terminating null; the length check above has made sure
			    // that it fits.
			    std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
			    bool ok = bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) ==
				0;
			    // Closing the descriptor does not remove the socket's file: bind() created it, and
			    // it stays until it is unlinked.
			    close(fd);
			    return ok;
		    } },
		{ "character device",
		    [](const std::string &p) { return symlink("/dev/null", p.c_str()) == 0; } },
	};
	for (const auto &k : kinds) {
		SCOPED_TRACE(k.name);
		// Starts each kind from a fresh fixture. TearDown comes first because gtest has already
		// called SetUp before the body, and it will call the last TearDown after it, so the calls
		// stay paired.
		TearDown();
		SetUp();
		ASSERT_TRUE(k.make(dir_ + "/" + A));
		// A good two-name plug-in lies beside the bad file, to show that the failure of the first
		// attempt ends the open instead of falling through to the second.
		install(std::vector<installed>{ { B, "ok_b" } });
		// Should the open block on the FIFO after all, SIGALRM ends the process after 30 seconds
		// instead of letting the run hang.
		alarm(30);
		ssd_set_debug(B_TRUE);
		int err = -1;
		void *hdl = nullptr;
		std::string trace = capture_stdout([&] { hdl = ssd_open(V, P, dev, &err); });
		// Cancels the alarm, which would otherwise go off in a later test.
		alarm(0);
		EXPECT_EQ(hdl, nullptr);
		EXPECT_EQ(err, SSDRC_PLUGIN_OPEN);
		// A stat record with no dlopen record after it: the kind of file is enough to refuse it.
		EXPECT_EQ(asked(), builtin_records({ "stat big-disk.so" }));
		EXPECT_EQ(trace,
		    "ssd_open: vendor=Big Disk, product=Fast SSD 200, path=/dev/sdq\n"
		    "ssd_init_library: Could not open shared library plugin: " +
			ssd_test::builtin_path(A) + "\n");
		EXPECT_TRUE(events().empty());
	}
}

// Runs @fn in a child process that, when it runs as root, becomes an
// unprivileged user first; returns what the child wrote to the pipe it is
// handed, or "child failed".
std::string as_unprivileged_child(const std::function<std::string()> &fn)
{
	int fds[2];
	if (pipe(fds) != 0)
		return "pipe failed";
	pid_t pid = fork();
	if (pid == 0) {
		// The child only writes, so it drops its copy of the read end.
		close(fds[0]);
		// The group has to go first: once the user id is no longer root's, setgid() would be
		// refused. Root must be given up because permission bits do not stop it, and the callers
		// test exactly those.
		if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
			_exit(2);
		std::string out = fn();
		// A short write counts as failure too, so the parent never takes a truncated result for a
		// complete one.
		bool ok = write(fds[1], out.data(), out.size()) == static_cast<ssize_t>(out.size());
		// _exit() skips the exit handlers and the stdio buffers copied from the parent; a plain
		// return would let the child go on running the rest of the tests.
		_exit(ok ? 0 : 3);
	}
	// While the parent still held a write end, read() below would never report the end of the data
	// and the loop would not finish.
	close(fds[1]);
	std::string out;
	char buf[512];
	// Reads to the end before waiting for the child. The other way round, a child blocked on a
	// full pipe and a parent blocked in waitpid() would wait for each other.
	for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
		out.append(buf, static_cast<size_t>(n));
	close(fds[0]);
	int status = 0;
	// Covers a failed fork as well: with no child holding the write end, the loop above ends at
	// once and pid is negative here.
	if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
	    WEXITSTATUS(status) != 0)
		return "child failed";
	return out;
}

// A name that stat() cannot look up for another reason than its absence is
// a plug-in that cannot be opened: the open fails and says so, rather than
// taking the drive for one no plug-in serves. A name too long to exist is
// absent.
TEST_F(Host, StatFailuresOtherThanAbsenceFailTheOpen)
{
	const std::string loaded =
	    "ssd_open: vendor=Big Disk, product=Fast SSD 200, path=/dev/sdq\n"
	    "ssd_init_library: Could not open shared library plugin: " +
	    ssd_test::builtin_path(A) + "\n";
	// Folds the error code and the trace into one string, such as "0 ssd_open: ...", because the
	// result of the child process has to come back through a pipe.
	auto open_traced = [](const char *vendor) {
		ssd_set_debug(B_TRUE);
		int err = -1;
		void *hdl = nullptr;
		std::string trace = capture_stdout([&] { hdl = ssd_open(vendor, P, dev, &err); });
		// Switched off before the close, which runs outside the capture.
		ssd_set_debug(B_FALSE);
		if (hdl != nullptr)
			ssd_close(hdl);
		return std::to_string(err) + " " + trace;
	};

	{
		SCOPED_TRACE("symlink loop (ELOOP)");
		// The target is relative to the link's own directory, so the link points at itself and
		// stat() fails with ELOOP.
		ASSERT_EQ(symlink(A, (dir_ + "/" + A).c_str()), 0);
		install(std::vector<installed>{ { B, "ok_b" }, { T, "ok_c" } });
		EXPECT_EQ(open_traced(V), std::to_string(SSDRC_PLUGIN_OPEN) + " " + loaded);
		EXPECT_EQ(asked(), builtin_records({ "stat big-disk.so" }));
		EXPECT_TRUE(events().empty());
	}
	{
		// The directory of the reported case, unreadable for the user.
		SCOPED_TRACE("directory not searchable (EACCES)");
		// Without search permission on the directory, stat() of a name in it fails with EACCES
		// whether or not the file exists.
		ASSERT_EQ(chmod(dir_.c_str(), 0), 0);
		// The child works on its own copy of the memory, so the lookups it records are lost to the
		// parent; only the returned string can be checked here.
		EXPECT_EQ(as_unprivileged_child([&] { return open_traced(V); }),
		    std::to_string(SSDRC_PLUGIN_OPEN) + " " + loaded);
		// Gives the owner access again, which the next block needs to find t10.so in the same
		// directory.
		ASSERT_EQ(chmod(dir_.c_str(), 0700), 0);
	}
	{
		SCOPED_TRACE("name too long (ENAMETOOLONG)");
		// 300 characters exceed the 255 bytes Linux file systems usually allow for one name, so
		// both names made from this vendor are too long. The open goes on to the generic plug-in
		// that the first block installed.
		const std::string vendor(300, 'v');
		plugin_shim_set_dir(dir_.c_str());
		// Only the error code and the space after it are compared, as the trace that follows
		// repeats the long vendor name.
		EXPECT_EQ(open_traced(vendor.c_str()).substr(0, 2), "0 ");
		EXPECT_EQ(asked(),
		    builtin_records({ "stat " + vendor + ".so",
			"stat " + vendor + "_fast-ssd-200.so", "stat t10.so", "dlopen t10.so" }));
	}
}

// Two plug-ins are installed, so the arguments looked at are those of the second initialise, the
// one of ok_b. The comparisons are of pointers, not of contents.
TEST_F(Host, InitialiseReceivesTheHandleTheCallersPathAndTheSharedPrivatePointer)
{
	install({ { A, "ok_a" }, { B, "ok_b" } });
	const char *path = dev;
	int err = -1;
	auto *hdl = static_cast<ssd_t *>(ssd_open(V, P, path, &err));
	ASSERT_NE(hdl, nullptr);
	const fixture_init_args *args = fixture_last_init();
	EXPECT_EQ(args->hdl, hdl);
	EXPECT_EQ(args->path, path); // the caller's string itself, not a copy
	// Plug-ins get the address of the handle's own field, so what one stores there the next one
	// finds. That is why the field holds the token of ok_b, the last to initialise.
	EXPECT_EQ(args->libpriv, &hdl->ssd_libpriv);
	EXPECT_EQ(hdl->ssd_libpriv, fixture_token("ok_b"));
	ssd_close(hdl);
}

TEST_F(Host, VendorAlonePluginStaysCallableBesideTheGenericOne)
{
	install({ { A, "ok_a" }, { T, "ok_c" } });
	int err = -1;
	auto *hdl = static_cast<ssd_t *>(ssd_open(V, P, dev, &err));
	ASSERT_NE(hdl, nullptr);
	// Drops the events of the open, so that the list below holds the two method calls alone; the
	// plug-ins stay loaded.
	fixture_reset();
	EXPECT_EQ(ssd_method_execute(hdl, "tag-ok_a", nullptr), 0);
	EXPECT_EQ(ssd_method_execute(hdl, "tag", nullptr), 0); // the newer load shadows
	// Both methods see priv=ok_c, even the one of ok_a, because the private pointer belongs to the
	// handle and ok_c was the last to set it.
	EXPECT_EQ(events(), (strings{ "method ok_a priv=ok_c", "method ok_c priv=ok_c" }));
	ssd_close(hdl);
}

// Passes a null error out on three ways through ssd_open: a success, a drive that no plug-in
// serves and a null path. A write through the null pointer would crash the test.
TEST_F(Host, NullErrorOutIsNotWritten)
{
	install({ { B, "ok_b" } });
	void *hdl = ssd_open(V, P, dev, nullptr);
	EXPECT_NE(hdl, nullptr);
	ssd_close(hdl);
	// "other" asks for big-disk_other.so, which is absent, and neither a vendor-alone nor a
	// generic plug-in is installed, so all three attempts miss.
	EXPECT_EQ(ssd_open(V, "other", dev, nullptr), nullptr);
	EXPECT_EQ(ssd_open(V, P, nullptr, nullptr), nullptr);
	EXPECT_EQ(fixture_live(), 0);
}

TEST_F(Host, CloseOfNullDoesNothing)
{
	// With the switch on, a trace from the close would show up in the capture; with it off, the
	// empty string would prove little.
	ssd_set_debug(B_TRUE);
	EXPECT_EQ(capture_stdout([] { ssd_close(nullptr); }), "");
	EXPECT_TRUE(asked().empty());
}

TEST_F(Host, HandlesAreIndependent)
{
	install({ { B, "ok_b" }, { T, "ok_c" } });
	int e1 = -1, e2 = -1;
	void *h1 = ssd_open(V, P, "/dev/sda", &e1);
	// With both names null only the generic attempt is left, so the second handle uses another
	// plug-in than the first.
	void *h2 = ssd_open(nullptr, nullptr, "/dev/sdb", &e2);
	ASSERT_NE(h1, nullptr);
	ASSERT_NE(h2, nullptr);
	EXPECT_EQ(fixture_live(), 2);
	ssd_close(h1);
	EXPECT_EQ(fixture_live(), 1);
	// The second handle's method must still be callable after the first handle was closed, so the
	// close may only have released what its own handle held.
	EXPECT_EQ(ssd_method_execute(static_cast<ssd_t *>(h2), "tag-ok_c", nullptr), 0);
	ssd_close(h2);
	EXPECT_EQ(fixture_live(), 0);
}

struct supported_case {
	const char *name;
	std::vector<installed> files;
	const char *vendor;
	const char *product;
	boolean_t expected;
	strings asked;
};

// The answer rests on a single stat of the two-name file. A file that cannot be loaded still
// counts, and a null name or one with a slash gives B_FALSE without any lookup. An empty product
// is not a null one: it yields big-disk_.so and is looked for.
const supported_case supported_cases[] = {
	{ "TwoNameInstalled", { { B, "ok_b" } }, V, P, B_TRUE,
	    { "stat big-disk_fast-ssd-200.so" } },
	{ "TwoNameNotLoadableStillCounts", { { B, "not_an_object" } }, V, P, B_TRUE,
	    { "stat big-disk_fast-ssd-200.so" } },
	{ "OnlyVendorAloneAndGeneric", { { A, "ok_a" }, { T, "ok_c" } }, V, P, B_FALSE,
	    { "stat big-disk_fast-ssd-200.so" } },
	{ "NullProduct", { { A, "ok_a" }, { T, "ok_c" } }, V, nullptr, B_FALSE, {} },
	{ "NullVendor", { { T, "ok_c" } }, nullptr, P, B_FALSE, {} },
	{ "SlashInVendor", { { B, "ok_b" } }, "x/Big Disk", P, B_FALSE, {} },
	{ "SlashInProduct", { { B, "ok_b" } }, V, "../Fast SSD 200", B_FALSE, {} },
	{ "EmptyProduct", { { "big-disk_.so", "ok_b" } }, V, "", B_TRUE, { "stat big-disk_.so" } },
};

TEST_F(Host, SupportTestLooksOnlyForTheTwoNameFile)
{
	for (const auto &c : supported_cases) {
		SCOPED_TRACE(c.name);
		// The same fresh start per row as above; without it the files and lookups of earlier rows
		// would spill into the later ones.
		TearDown();
		SetUp();
		install(c.files);
		EXPECT_EQ(ssd_is_supported(c.vendor, c.product), c.expected);
		EXPECT_EQ(asked(), builtin_records(c.asked));
		EXPECT_TRUE(events().empty()) << "nothing is loaded";
	}
}

// A caller's locale does not change the file names: under Turkish locales
// tolower() leaves "I" as it is (UTF-8, where the dotless i is two bytes) or
// makes it the dotless i 0xFD (ISO-8859-9), yet "INTEL" still names the
// files the "C" locale names, and their plug-in serves.
TEST_F(Host, FileNamesFoldAsInTheCLocaleWhateverTheCallersLocale)
{
	const struct {
		const char *charmap;
		int tolower_i; // what tolower('I') gives there
	} locales[] = { { "UTF-8", 'I' }, { "ISO-8859-9", 0xFD } };
	for (const auto &l : locales) {
		SCOPED_TRACE(l.charmap);
		TearDown();
		SetUp();
		const ssd_test::made_locale turkish("tr_TR", l.charmap);
		// GTEST_SKIP returns from the whole test, so a character map that cannot be made also
		// leaves out those after it.
		if (!turkish.active())
			GTEST_SKIP()
			    << "cannot make the locale " << turkish.name() << ": " << turkish.why();
		install({ { "intel_ssdsc2kb480g8.so", "ok_b" } });
		// Proves that the locale really folds differently from the "C" one, where 'I' becomes 'i'.
		// If it did not, the checks below would pass without testing anything.
		ASSERT_EQ(std::tolower('I'), l.tolower_i) << "the locale folds as Turkish does";

		EXPECT_EQ(ssd_is_supported("INTEL", "SSDSC2KB480G8"), B_TRUE);
		int err = -1;
		void *hdl = ssd_open("INTEL", "SSDSC2KB480G8", dev, &err);
		EXPECT_NE(hdl, nullptr);
		EXPECT_EQ(err, 0);
		ssd_close(hdl);
		// The first record comes from the support test, the other three from the open: the
		// vendor-alone miss, then the two-name file found and loaded.
		EXPECT_EQ(asked(),
		    builtin_records({ "stat intel_ssdsc2kb480g8.so", "stat intel.so",
			"stat intel_ssdsc2kb480g8.so", "dlopen intel_ssdsc2kb480g8.so" }));
	}
}

// Traces: exact text with the switch on, nothing with it off.
struct trace_case {
	const char *name;
	std::vector<installed> files;
	// Held as a function because the same call is run twice, once with the switch on and once with
	// it off.
	std::function<void()> call;
	std::string expected;
};

// Also used for opens that fail, so it relies on ssd_close accepting null. The error code is
// thrown away, as only the output matters to the trace rows.
void open_and_close(const char *vendor, const char *product, const char *path)
{
	int err;
	ssd_close(ssd_open(vendor, product, path, &err));
}

// Has to be a string literal, which the compiler joins to its neighbours to form the full path
// within the expected text.
#define DIR SSD_PLUGIN_DIR
// A file that is merely absent leaves no line, and neither does a success. An initialise that
// returns "not supported" is traced like other initialise failures, although the host then goes on
// to the next attempt. The line of WithoutFinalize comes from the close, so the calls have to
// cover open and close.
const trace_case trace_cases[] = {
	{ "EntryAllAbsent", {}, [] { open_and_close(nullptr, nullptr, nullptr); },
	    "ssd_open: vendor=(null), product=(null), path=(null)\n" },
	{ "EntryPathAbsent", {}, [] { open_and_close(V, P, nullptr); },
	    "ssd_open: vendor=Big Disk, product=Fast SSD 200, path=(null)\n" },
	{ "EntryAndSilentMisses", {}, [] { open_and_close(V, nullptr, dev); },
	    "ssd_open: vendor=Big Disk, product=(null), path=/dev/sdq\n" },
	{ "NotLoadable", { { A, "not_an_object" } }, [] { open_and_close(V, P, dev); },
	    "ssd_open: vendor=Big Disk, product=Fast SSD 200, path=/dev/sdq\n"
	    "ssd_init_library: Could not open shared library plugin: " DIR "/big-disk.so\n" },
	{ "WithoutInitialize", { { B, "no_initialize" } }, [] { open_and_close(V, P, dev); },
	    "ssd_open: vendor=Big Disk, product=Fast SSD 200, path=/dev/sdq\n"
	    "ssd_init_library: Initialization function ssd_initialize not found for plugin " DIR
	    "/big-disk_fast-ssd-200.so\n" },
	{ "InitialiseFails", { { T, "fails_7" } }, [] { open_and_close(nullptr, P, dev); },
	    "ssd_open: vendor=(null), product=Fast SSD 200, path=/dev/sdq\n"
	    "ssd_init_library: Initialization function failed for plugin " DIR "/t10.so\n" },
	{ "InitialiseNotSupported", { { T, "not_supported" } },
	    [] { open_and_close(nullptr, P, dev); },
	    "ssd_open: vendor=(null), product=Fast SSD 200, path=/dev/sdq\n"
	    "ssd_init_library: Initialization function failed for plugin " DIR "/t10.so\n" },
	{ "WithoutFinalize", { { A, "without_fini" }, { B, "ok_b" } },
	    [] { open_and_close(V, P, dev); },
	    "ssd_open: vendor=Big Disk, product=Fast SSD 200, path=/dev/sdq\n"
	    "ssd_fini_library: Finalize function ssd_finalize not found for plugin " DIR
	    "/big-disk.so\n" },
	{ "SuccessIsQuiet", { { A, "ok_a" }, { B, "ok_b" } }, [] { open_and_close(V, P, dev); },
	    "ssd_open: vendor=Big Disk, product=Fast SSD 200, path=/dev/sdq\n" },
	{ "SupportTestIsQuiet", { { B, "ok_b" } }, [] { (void)ssd_is_supported(V, P); }, "" },
};
#undef DIR

TEST_F(Host, TracesAreExactWhileTheSwitchIsOnAndAbsentOtherwise)
{
	for (const auto &c : trace_cases) {
		SCOPED_TRACE(c.name);
		TearDown();
		SetUp();
		install(c.files);
		ssd_set_debug(B_TRUE);
		EXPECT_EQ(capture_stdout(c.call), c.expected);
		// Saved before the reset, which empties the list so that the second run records its events
		// from the start and the two lists can be compared.
		strings events_on = events();
		fixture_reset();
		ssd_set_debug(B_FALSE);
		EXPECT_EQ(capture_stdout(c.call), "");
		EXPECT_EQ(events(), events_on) << "the switch changes nothing else";
		EXPECT_EQ(fixture_live(), 0);
	}
}

} // namespace

namespace {

// Two plug-ins of one vendor agreeing on one record in ssd_libpriv: the
// vendor-alone one creates it, the product one extends it, both methods
// and both finalise routines see it, and the last to go frees it.
TEST_F(PluginDirTest, VendorAndProductPluginsShareTheirAgreedState)
{
	// The vendor-alone plug-in must come up first, since the product one extends the record it
	// finds in the private pointer. The order of the attempts guarantees that.
	install({ { A, "vendor_both" }, { B, "shared_product" } });
	int err = -1;
	void *hdl = ssd_open(V, P, dev, &err);
	ASSERT_NE(hdl, nullptr);
	EXPECT_EQ(err, 0);
	uint_t endurance = 0;
	EXPECT_EQ(ssd_get_endurance(hdl, &endurance), 0);
	EXPECT_EQ(endurance, 42u);
	char *use_case = nullptr;
	EXPECT_EQ(ssd_get_ssd_use_case(hdl, &use_case), 0);
	EXPECT_STREQ(use_case, "read-intensive");
	// The use-case string belongs to the caller, who has to free it; the endurance is a plain
	// number and needs no such care.
	free(use_case);
	ssd_close(hdl);
	// Compared after the close, so the list spans the whole life of the handle. The product
	// plug-in is finalised and unloaded before the vendor one; in the reverse order it would be
	// finalised with a record already freed.
	EXPECT_EQ(events(),
	    (strings{ "load vendor_both", "init vendor_both", "load shared_product",
		"init shared_product priv=vendor-state", "method endurance-func priv=vendor-state",
		"method shared_product priv=vendor-state joined=1",
		"fini shared_product priv=vendor-state", "unload shared_product",
		"fini vendor_both priv=vendor-state", "unload vendor_both" }));
	EXPECT_EQ(fixture_live(), 0);
}

} // namespace
