// SPDX-License-Identifier: MIT
// ssd-health's output: the atomic replacement of a file and what each kind
// of FILE gets.
#include "output_whole.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdarg>
#include <csignal>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Run once by the next open() of this program, with its path: a test acts
// there between the tool's check of a name and its open of it, as another
// process may.
std::function<void(const char *)> before_next_open;

} // namespace

// Every open() of this program, the tool's among them, comes here.
extern "C" int open(const char *path, int flags, ...)
{
	mode_t mode = 0;
	if ((flags & (O_CREAT | O_TMPFILE)) != 0) {
		va_list ap;
		va_start(ap, flags);
		mode = va_arg(ap, mode_t);
		va_end(ap);
	}
	if (before_next_open) {
		const auto hook = std::move(before_next_open);
		before_next_open = nullptr;
		hook(path);
	}
	return static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

namespace {

std::string slurp(const fs::path &p)
{
	std::ifstream in(p);
	std::stringstream s;
	s << in.rdbuf();
	return s.str();
}

class ToolOutputFile : public ::testing::Test {
protected:
	void SetUp() override
	{
		dir_ = fs::path(::testing::TempDir()) /
		    ("ssd-health-out-" + std::to_string(getpid()));
		fs::remove_all(dir_);
		fs::create_directories(dir_);
		file_ = dir_ / "ssd.prom";
		std::ofstream(file_) << "old contents\n";
	}
	void TearDown() override { fs::remove_all(dir_); }
	// Only the target remains: no temporary file is left behind.
	void expect_only_the_file() const
	{
		size_t entries = 0;
		for (const auto &e : fs::directory_iterator(dir_)) {
			EXPECT_EQ(e.path(), file_);
			entries++;
		}
		EXPECT_EQ(entries, 1u);
	}
	fs::path dir_, file_;
};

// A new file gets the mode any new file gets; a replaced one keeps its mode
// and, as root, its owner and group.
TEST_F(ToolOutputFile, AReplacedFileKeepsItsModeAndOwnerANewOneFollowsTheUmask)
{
	const bool root = geteuid() == 0;
	const struct {
		const char *name;
		bool exists;
		mode_t mode; // of the file replaced
		mode_t mask;
		mode_t want;
		bool chown; // the file replaced belongs to another user (as root)
	} rows[] = {
		{ "a new file, umask 022", false, 0, 022, 0644, false },
		{ "a new file, umask 077", false, 0, 077, 0600, false },
		{ "a private file", true, 0600, 022, 0600, false },
		{ "a group-readable file", true, 0640, 022, 0640, false },
		{ "a readable file under umask 077", true, 0644, 077, 0644, false },
		{ "another user's file", true, 0640, 022, 0640, true },
	};
	for (const auto &r : rows) {
		SCOPED_TRACE(r.name);
		fs::remove(file_);
		if (r.exists) {
			std::ofstream(file_) << "old contents\n";
			ASSERT_EQ(chmod(file_.c_str(), r.mode), 0);
			if (r.chown && root) {
				ASSERT_EQ(chown(file_.c_str(), 4321, 8765), 0);
			}
		}
		std::string error;
		const mode_t old = umask(r.mask);
		const bool ok = ssd_health::replace_file(file_.string(), "new\n", error);
		umask(old);
		ASSERT_TRUE(ok) << error;
		EXPECT_EQ(slurp(file_), "new\n");
		struct stat st;
		ASSERT_EQ(stat(file_.c_str(), &st), 0);
		EXPECT_EQ(st.st_mode & 07777, r.want);
		if (r.chown && root) {
			EXPECT_EQ(st.st_uid, 4321u);
			EXPECT_EQ(st.st_gid, 8765u);
		} else {
			EXPECT_EQ(st.st_uid, geteuid());
		}
		expect_only_the_file();
	}
}

TEST_F(ToolOutputFile, AFailedWriteLeavesTheOldFileWhole)
{
	// A file size limit stands in for a full disk: write() fails with EFBIG.
	const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
	struct rlimit old_limit;
	ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
	struct rlimit limit = old_limit;
	limit.rlim_cur = 8;
	ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
	std::string error;
	const bool ok = ssd_health::replace_file(file_.string(), std::string(4096, 'x'), error);
	setrlimit(RLIMIT_FSIZE, &old_limit);
	std::signal(SIGXFSZ, old_handler);

	EXPECT_FALSE(ok);
	EXPECT_NE(error.find("File too large"), std::string::npos) << error;
	EXPECT_EQ(slurp(file_), "old contents\n");
	expect_only_the_file();
}

TEST_F(ToolOutputFile, AMissingDirectoryIsReported)
{
	std::string error;
	EXPECT_FALSE(ssd_health::replace_file((dir_ / "none" / "f.prom").string(), "x", error));
	EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
	EXPECT_FALSE(ssd_health::replace_file(dir_.string() + "/", "x", error));
	EXPECT_EQ(slurp(file_), "old contents\n");
}

// The kind of @p itself, links not followed.
std::string kind_of(const fs::path &p)
{
	struct stat st;
	if (lstat(p.c_str(), &st) != 0)
		return "missing";
	switch (st.st_mode & S_IFMT) {
	case S_IFREG:
		return "regular";
	case S_IFLNK:
		return "symlink";
	case S_IFDIR:
		return "directory";
	case S_IFIFO:
		return "fifo";
	case S_IFSOCK:
		return "socket";
	case S_IFCHR:
		return "character device";
	case S_IFBLK:
		return "block device";
	}
	return "other";
}

// The names in @dir, sorted: a temporary file left behind shows here.
std::vector<std::string> names_in(const fs::path &dir)
{
	std::vector<std::string> names;
	for (const auto &e : fs::directory_iterator(dir))
		names.push_back(e.path().filename().string());
	std::sort(names.begin(), names.end());
	return names;
}

// What a non-blocking descriptor holds now.
std::string drain(int fd)
{
	std::string got;
	char buf[4096];
	ssize_t n;
	while ((n = read(fd, buf, sizeof buf)) > 0)
		got.append(buf, static_cast<size_t>(n));
	return got;
}

// A listening Unix socket at @path that never waits; the descriptor, or -1.
int listen_at(const fs::path &path)
{
	sockaddr_un addr{};
	addr.sun_family = AF_UNIX;
	std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
	const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
	if (fd >= 0 &&
	    (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
		listen(fd, 1) != 0)) {
		close(fd);
		return -1;
	}
	return fd;
}

// Each kind of FILE, made in the test's own directories: what is left at
// the name, what the report reached, and that no temporary file remains.
TEST_F(ToolOutputFile, EachKindOfFileGetsTheReportOrIsRefused)
{
	const fs::path out = dir_ / "out", other = dir_ / "elsewhere";
	fs::create_directories(other);
	const std::string report = "report\n";
	struct row {
		const char *name;
		std::function<void()> make;
		bool ok;
		const char *kind_after;			// of "out"
		std::function<std::string()> delivered; // what the report reached, read after the
							// write
		std::vector<std::string> left;		// names in the test directory afterwards
	};
	const auto out_text = [&] { return slurp(out); };
	const auto other_text = [&] { return slurp(other / "target"); };
	int fifo_reader = -1, listener = -1;
	const row rows[] = {
		{ "a missing name", [] {}, true, "regular", out_text,
		    { "elsewhere", "out", "ssd.prom" } },
		{ "a regular file", [&] { std::ofstream(out) << "old\n"; }, true, "regular",
		    out_text, { "elsewhere", "out", "ssd.prom" } },
		{ "a link to a file in another directory",
		    [&] {
			    std::ofstream(other / "target") << "old\n";
			    fs::create_symlink("elsewhere/target", out);
		    },
		    true, "symlink", other_text, { "elsewhere", "out", "ssd.prom" } },
		{ "a chain of links",
		    [&] {
			    std::ofstream(other / "target") << "old\n";
			    fs::create_symlink("target", other / "link");
			    fs::create_symlink(other / "link", out);
		    },
		    true, "symlink", other_text, { "elsewhere", "out", "ssd.prom" } },
		{ "a dangling link", [&] { fs::create_symlink(other / "target", out); }, true,
		    "symlink", other_text, { "elsewhere", "out", "ssd.prom" } },
		{ "a link loop", [&] { fs::create_symlink("out", out); }, false, "symlink",
		    [] { return std::string(); }, { "elsewhere", "out", "ssd.prom" } },
		{ "a directory", [&] { fs::create_directories(out); }, false, "directory",
		    [] { return std::string(); }, { "elsewhere", "out", "ssd.prom" } },
		{ "a link to a directory", [&] { fs::create_symlink("elsewhere", out); }, false,
		    "symlink", [] { return std::string(); }, { "elsewhere", "out", "ssd.prom" } },
		{ "a FIFO",
		    [&] {
			    ASSERT_EQ(mkfifo(out.c_str(), 0600), 0);
			    fifo_reader = ::open(out.c_str(), O_RDONLY | O_NONBLOCK);
		    },
		    true, "fifo", [&] { return drain(fifo_reader); },
		    { "elsewhere", "out", "ssd.prom" } },
		{ "a listening socket", [&] { listener = listen_at(out); }, true, "socket",
		    [&] {
			    const int c = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK);
			    std::string got = c >= 0 ? drain(c) : "";
			    close(c);
			    return got;
		    },
		    { "elsewhere", "out", "ssd.prom" } },
	};
	for (const auto &r : rows) {
		SCOPED_TRACE(r.name);
		fs::remove_all(out);
		fs::remove_all(other);
		fs::create_directories(other);
		r.make();
		std::string error;
		const bool ok = ssd_health::write_output(out.string(), report, -1, error);
		EXPECT_EQ(ok, r.ok) << error;
		EXPECT_EQ(kind_of(out), r.kind_after);
		if (r.ok)
			EXPECT_EQ(r.delivered(), report);
		else
			EXPECT_FALSE(error.empty());
		EXPECT_EQ(names_in(dir_), r.left);
		const auto rest = names_in(other);
		for (const auto &n : rest)
			EXPECT_TRUE(n == "target" || n == "link")
			    << "left in the other directory: " << n;
		if (fifo_reader >= 0)
			close(fifo_reader), fifo_reader = -1;
		if (listener >= 0)
			close(listener), listener = -1;
	}
}

// Of character devices only terminals and the null device are written in
// place: the report never reaches a device that may act on what it is
// written, such as /dev/zero's or /dev/full's kind.
TEST_F(ToolOutputFile, OnlyTerminalsAndTheNullDeviceAreWrittenInPlace)
{
	const int master = posix_openpt(O_RDWR | O_NOCTTY);
	ASSERT_GE(master, 0) << std::strerror(errno);
	ASSERT_EQ(grantpt(master), 0);
	ASSERT_EQ(unlockpt(master), 0);
	const std::string terminal = ptsname(master);
	// The terminal's output as its reader sees it, without the newline
	// translation.
	const int slave = ::open(terminal.c_str(), O_RDWR | O_NOCTTY);
	ASSERT_GE(slave, 0);
	struct termios tio;
	ASSERT_EQ(tcgetattr(slave, &tio), 0);
	cfmakeraw(&tio);
	ASSERT_EQ(tcsetattr(slave, TCSANOW, &tio), 0);
	ASSERT_EQ(fcntl(master, F_SETFL, O_NONBLOCK), 0);
	const struct {
		const char *name;
		std::string path;
		bool ok;
	} rows[] = {
		{ "the null device", "/dev/null", true },
		{ "a terminal", terminal, true },
		{ "/dev/zero", "/dev/zero", false },
		{ "/dev/full", "/dev/full", false },
	};
	for (const auto &r : rows) {
		SCOPED_TRACE(r.name);
		std::string error;
		EXPECT_EQ(ssd_health::write_output(r.path, "report\n", -1, error), r.ok) << error;
		if (r.ok) {
			EXPECT_EQ(error, "");
		} else {
			EXPECT_EQ(error,
			    "cannot write the report to " + r.path +
				": it is a character device other than a terminal or /dev/null "
				"(only a regular file is replaced)");
		}
	}
	EXPECT_EQ(drain(master), "report\n");
	close(slave);
	close(master);
}

// Device nodes made with mknod(), which needs the privilege to: the null
// device's is written in place; a SCSI generic node and a block device are
// refused without being opened (the nodes here have no device behind them,
// so an open would fail with its own reason).
TEST_F(ToolOutputFile, DeviceNodesAreWrittenInPlaceOrRefused)
{
	const fs::path null_node = dir_ / "null", sg_node = dir_ / "sg0",
		       block_node = dir_ / "block";
	// The null device's numbers, SCSI generic's major; 240 is a block
	// major left for local use.
	if (mknod(null_node.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0 ||
	    mknod(sg_node.c_str(), S_IFCHR | 0600, makedev(21, 255)) != 0 ||
	    mknod(block_node.c_str(), S_IFBLK | 0600, makedev(240, 0)) != 0)
		GTEST_SKIP() << "mknod: " << std::strerror(errno) << " (needs root)";
	const int probe = ::open(null_node.c_str(), O_WRONLY);
	if (probe < 0)
		GTEST_SKIP() << "device nodes cannot be opened here: " << std::strerror(errno);
	close(probe);

	std::string error;
	EXPECT_TRUE(ssd_health::write_output(null_node.string(), "report\n", -1, error)) << error;
	EXPECT_EQ(kind_of(null_node), "character device");
	EXPECT_FALSE(ssd_health::write_output(sg_node.string(), "report\n", -1, error));
	EXPECT_NE(error.find("a character device other than a terminal"), std::string::npos)
	    << error;
	EXPECT_EQ(kind_of(sg_node), "character device");
	EXPECT_FALSE(ssd_health::write_output(block_node.string(), "report\n", -1, error));
	EXPECT_NE(error.find("a block device"), std::string::npos) << error;
	EXPECT_EQ(kind_of(block_node), "block device");
	EXPECT_EQ(names_in(dir_), (std::vector<std::string>{ "block", "null", "sg0", "ssd.prom" }));
}

// A name written in place is judged by what it names when checked; one
// given to another file before the open (a FIFO's name to a regular file,
// the null device's to another device) gets nothing.
TEST_F(ToolOutputFile, ANameGivenToAnotherFileBeforeTheOpenIsNotWritten)
{
	const fs::path out = dir_ / "out", swap = dir_ / "swap";
	const struct {
		const char *name;
		std::function<void()> make; // "out" as checked, "swap" what takes its name
		const char *kind_after;
	} rows[] = {
		{ "a FIFO, then a regular file",
		    [&] {
			    ASSERT_EQ(mkfifo(out.c_str(), 0600), 0);
			    std::ofstream(swap) << "someone's file\n";
		    },
		    "regular" },
		{ "the null device, then /dev/zero",
		    [&] {
			    fs::create_symlink("/dev/null", out);
			    fs::create_symlink("/dev/zero", swap);
		    },
		    "symlink" },
	};
	for (const auto &r : rows) {
		SCOPED_TRACE(r.name);
		fs::remove(out);
		fs::remove(swap);
		r.make();
		const bool regular = fs::is_regular_file(fs::symlink_status(swap));
		bool swapped = false;
		before_next_open = [&](const char *path) {
			swapped = path == out.string() && rename(swap.c_str(), out.c_str()) == 0;
		};
		std::string error;
		EXPECT_FALSE(ssd_health::write_output(out.string(), "report\n", -1, error));
		before_next_open = nullptr;
		EXPECT_TRUE(swapped) << "the name was swapped at the tool's open";
		EXPECT_EQ(error,
		    "cannot write the report to " + out.string() +
			": it names another file since it was checked (not written)");
		EXPECT_EQ(kind_of(out), r.kind_after);
		if (regular) {
			EXPECT_EQ(slurp(out), "someone's file\n");
		}
	}
}

// "-" and the names of the process's own standard output (/dev/stdout is a
// link to /proc/self/fd/1) reach it, whatever it is: a pipe is reopened, a
// socket (as systemd's journal gives a service) is written through.
TEST_F(ToolOutputFile, DashAndTheProcessOwnOutputReachIt)
{
	int pipe_fds[2], sock_fds[2];
	ASSERT_EQ(pipe2(pipe_fds, O_NONBLOCK), 0);
	ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sock_fds), 0);
	const struct {
		const char *name;
		std::string path;
		int stdout_fd, read_fd;
	} rows[] = {
		{ "dash, a pipe", "-", pipe_fds[1], pipe_fds[0] },
		{ "dash, a socket", "-", sock_fds[0], sock_fds[1] },
		{ "the pipe by its /proc name", "/proc/self/fd/" + std::to_string(pipe_fds[1]),
		    pipe_fds[1], pipe_fds[0] },
		{ "the socket by its /proc name", "/proc/self/fd/" + std::to_string(sock_fds[0]),
		    sock_fds[0], sock_fds[1] },
	};
	const fs::path cwd = fs::current_path();
	fs::current_path(dir_);
	for (const auto &r : rows) {
		SCOPED_TRACE(r.name);
		std::string error;
		EXPECT_TRUE(ssd_health::write_output(r.path, "report\n", r.stdout_fd, error))
		    << error;
		EXPECT_EQ(drain(r.read_fd), "report\n");
		EXPECT_EQ(kind_of("/proc/self/fd/" + std::to_string(r.stdout_fd)), "symlink");
		EXPECT_GE(fcntl(r.stdout_fd, F_GETFD), 0) << "standard output stays open";
	}
	fs::current_path(cwd);
	EXPECT_EQ(names_in(dir_), std::vector<std::string>{ "ssd.prom" }) << "no file named \"-\"";
	for (int fd : { pipe_fds[0], pipe_fds[1], sock_fds[0], sock_fds[1] })
		close(fd);
}

} // namespace
