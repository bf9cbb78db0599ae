// SPDX-License-Identifier: MIT
// Writing ssd-health's report.
#include "output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ssd_health {

namespace {

// As many links as the kernel follows in one path before ELOOP.
constexpr int max_links = 40;

std::string directory_of(const std::string &path)
{
	const size_t slash = path.rfind('/');
	return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string reason(const std::string &path, int err)
{
	return "cannot write the report to " + path + ": " + std::strerror(err);
}

// Follows @path through symbolic links to the name they end at, which may
// be missing; a relative link is taken from the link's own directory.
bool final_name(std::string &path, std::string &error)
{
	const std::string given = path;
	for (int hops = 0;; hops++) {
		struct stat st;
		if (lstat(path.c_str(), &st) != 0) {
			if (errno == ENOENT)
				return true;
			error = reason(path, errno);
			return false;
		}
		if (!S_ISLNK(st.st_mode))
			return true;
		char target[PATH_MAX];
		const ssize_t n = hops < max_links ? readlink(path.c_str(), target, sizeof target)
						   : -1;
		if (n < 0 || static_cast<size_t>(n) >= sizeof target) {
			error = reason(given,
			    hops >= max_links ? ELOOP
				: n < 0	      ? errno
					      : ENAMETOOLONG);
			return false;
		}
		std::string next(target, static_cast<size_t>(n));
		path = next.front() == '/' ? std::move(next) : directory_of(path) + "/" + next;
	}
}

// A stream connection to the listening socket at @path; -1 with errno set.
int connect_socket(const std::string &path)
{
	sockaddr_un addr{};
	addr.sun_family = AF_UNIX;
	if (path.size() >= sizeof addr.sun_path) {
		errno = ENAMETOOLONG;
		return -1;
	}
	std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
	const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
	if (fd < 0)
		return -1;
	if (connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0) {
		const int err = errno;
		(void)close(fd);
		errno = err;
		return -1;
	}
	return fd;
}

bool same_file(const struct stat &a, const struct stat &b)
{
	return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The null device's numbers, fixed on Linux.
constexpr unsigned null_major = 1, null_minor = 3;
// Pseudo-terminal ends (/dev/pts/N), which have no entry in sysfs.
constexpr unsigned pts_major_first = 136, pts_major_last = 143;

bool is_null_device(dev_t rdev)
{
	return major(rdev) == null_major && minor(rdev) == null_minor;
}

// Whether the character device @rdev is a terminal, decided without opening
// it: opening a device can act on it (a tape rewinds on close).
bool is_terminal_device(dev_t rdev)
{
	if (major(rdev) >= pts_major_first && major(rdev) <= pts_major_last)
		return true;
	const std::string link = "/sys/dev/char/" + std::to_string(major(rdev)) + ":" +
	    std::to_string(minor(rdev)) + "/subsystem";
	char target[PATH_MAX];
	const ssize_t n = readlink(link.c_str(), target, sizeof target);
	if (n <= 0 || static_cast<size_t>(n) >= sizeof target)
		return false;
	const std::string_view subsystem(target, static_cast<size_t>(n));
	return subsystem.ends_with("/tty");
}

// Of character devices, only the null device and terminals take the report:
// any other, such as a SCSI generic node, may act on what it is written.
bool is_written_in_place(dev_t rdev)
{
	return is_null_device(rdev) || is_terminal_device(rdev);
}

} // namespace

report_output::~report_output()
{
	abandon();
}

void report_output::abandon()
{
	if (owned_ && fd_ >= 0)
		(void)close(fd_);
	if (!temp_.empty())
		(void)unlink(temp_.c_str());
	fd_ = -1;
	owned_ = false;
	temp_.clear();
}

void report_output::open_descriptor(int fd)
{
	abandon();
	fd_ = fd;
	write_errno_ = 0;
}

bool report_output::open(const std::string &path, int stdout_fd, std::string &error)
{
	existed_ = false;
	if (path == "-") {
		open_descriptor(stdout_fd);
		return true;
	}
	struct stat st;
	existed_ = stat(path.c_str(), &st) == 0;
	if (!existed_) {
		if (errno != ENOENT) {
			error = reason(path, errno);
			return false;
		}
		// A missing name, or a link to one: the file is created there.
		std::string name = path;
		return final_name(name, error) && open_replacing(name, error);
	}
	if (S_ISREG(st.st_mode)) {
		std::string name = path;
		if (!final_name(name, error))
			return false;
		// The kernel's resolution and ours must agree (a link in /proc
		// names a file that may since have gone).
		struct stat last;
		if (lstat(name.c_str(), &last) != 0 || !same_file(st, last)) {
			error = "cannot write the report to " + path +
			    ": cannot tell which file it names (not replaced)";
			return false;
		}
		return open_replacing(name, error);
	}
	if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
		struct stat out;
		if (fstat(stdout_fd, &out) == 0 && same_file(st, out)) {
			open_descriptor(stdout_fd);
			return true;
		}
		if (S_ISCHR(st.st_mode) && !is_written_in_place(st.st_rdev)) {
			error = "cannot write the report to " + path +
			    ": it is a character device other than a terminal or /dev/null"
			    " (only a regular file is replaced)";
			return false;
		}
		const int fd = S_ISSOCK(st.st_mode)
		    ? connect_socket(path)
		    : ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
		if (fd < 0) {
			error = reason(path, errno);
			return false;
		}
		// Decided again on the opened descriptor: the name may since
		// have been given to another file, a device among them, or a
		// FIFO's name to a regular file. A socket's descriptor is not the
		// name's file, and only a listening socket takes a connection.
		struct stat opened;
		if (!S_ISSOCK(st.st_mode) &&
		    (fstat(fd, &opened) != 0 || !same_file(st, opened) ||
			(opened.st_mode & S_IFMT) != (st.st_mode & S_IFMT))) {
			(void)close(fd);
			error = "cannot write the report to " + path +
			    ": it names another file since it was checked (not written)";
			return false;
		}
		if (S_ISCHR(st.st_mode) && !is_null_device(opened.st_rdev) && isatty(fd) == 0) {
			(void)close(fd);
			error = "cannot write the report to " + path +
			    ": no longer a terminal or /dev/null (not written)";
			return false;
		}
		abandon();
		fd_ = fd;
		owned_ = true;
		write_errno_ = 0;
		return true;
	}
	error = "cannot write the report to " + path + ": it is " +
	    (S_ISDIR(st.st_mode)	  ? "a directory"
		    : S_ISBLK(st.st_mode) ? "a block device"
					  : "not a regular file") +
	    " (only a regular file is replaced)";
	return false;
}

bool report_output::open_replacing(const std::string &path, std::string &error)
{
	const size_t slash = path.rfind('/');
	const std::string dir = directory_of(path);
	const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
	if (base.empty()) {
		error = path + ": not a file name";
		return false;
	}
	struct stat st;
	const bool replaces = lstat(path.c_str(), &st) == 0;
	if (replaces && !S_ISREG(st.st_mode)) {
		error = "cannot write the report to " + path +
		    ": not a regular file (not replaced)";
		return false;
	}
	// A hidden name without the final suffix: a textfile collector reading
	// "*.prom" never sees the file half-written. Every name is built before
	// the file exists, so that running out of memory cannot leave it behind.
	std::string temp = dir + "/." + base + ".XXXXXX", target = path, directory = dir;
	const int fd = mkstemp(temp.data());
	if (fd < 0) {
		error = "cannot create a temporary file in " + dir + ": " + std::strerror(errno);
		return false;
	}
	abandon();
	fd_ = fd;
	owned_ = true;
	write_errno_ = 0;
	temp_ = std::move(temp);
	target_ = std::move(target);
	dir_ = std::move(directory);
	// mkstemp() makes the file private: a new file gets the mode of any new
	// file (the collector runs as another user), a replaced one keeps its
	// mode and, where the process may give it, its owner and group.
	mode_t mode = 0;
	if (replaces) {
		if (fchown(fd, st.st_uid, st.st_gid) != 0)
			(void)fchown(fd, static_cast<uid_t>(-1), st.st_gid);
		mode = st.st_mode & 0777;
	} else {
		const mode_t mask = umask(0);
		umask(mask);
		mode = 0666 & ~mask;
	}
	if (fchmod(fd, mode) != 0) {
		const int err = errno;
		const std::string name = temp_;
		abandon();
		error = "cannot set the mode of " + name + ": " + std::strerror(err);
		return false;
	}
	return true;
}

bool report_output::write(std::string_view data)
{
	while (write_errno_ == 0 && !data.empty()) {
		const ssize_t n = ::write(fd_, data.data(), data.size());
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			write_errno_ = n < 0 ? errno : -1;
		else
			data.remove_prefix(static_cast<size_t>(n));
	}
	return write_errno_ == 0;
}

bool report_output::finish(std::string &error)
{
	if (write_errno_ != 0) {
		error = "cannot write " + (temp_.empty() ? std::string("the report") : temp_) +
		    ": " + (write_errno_ < 0 ? "nothing written" : std::strerror(write_errno_));
		abandon();
		return false;
	}
	if (temp_.empty()) {
		const bool closed = !owned_ || close(fd_) == 0;
		const int err = errno;
		owned_ = false;
		fd_ = -1;
		if (!closed)
			error = "cannot write the report: " + std::string(std::strerror(err));
		return closed;
	}
	const auto fail = [&](const std::string &what) {
		error = what + ": " + std::strerror(errno);
		abandon();
		return false;
	};
	if (fsync(fd_) != 0)
		return fail("cannot sync " + temp_);
	const int fd = fd_;
	fd_ = -1;
	owned_ = false;
	if (close(fd) != 0)
		return fail("cannot write " + temp_);
	// Whatever took the name since it was opened is replaced only if it is
	// a regular file.
	struct stat st;
	if (lstat(target_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
		error = "cannot write the report to " + target_ +
		    ": no longer a regular file (not replaced)";
		abandon();
		return false;
	}
	if (rename(temp_.c_str(), target_.c_str()) != 0)
		return fail("cannot rename " + temp_ + " to " + target_);
	temp_.clear();
	// The rename itself reaches the disk with the directory; the new file is
	// in place whatever this gives.
	const int dfd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (dfd >= 0) {
		(void)fsync(dfd);
		(void)close(dfd);
	}
	return true;
}

} // namespace ssd_health
