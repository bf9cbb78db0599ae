// SPDX-License-Identifier: MIT
// Writing ssd-health's report.
#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace ssd_health {

bool write_all(int fd, std::string_view data, std::string &error)
{
	while (!data.empty()) {
		const ssize_t n = write(fd, data.data(), data.size());
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0) {
			error = n < 0 ? std::strerror(errno) : "nothing written";
			return false;
		}
		data.remove_prefix(static_cast<size_t>(n));
	}
	return true;
}

bool replace_file(const std::string &path, std::string_view data, std::string &error)
{
	const size_t slash = path.rfind('/');
	const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
	const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
	if (base.empty()) {
		error = path + ": not a file name";
		return false;
	}
	// A hidden name without the final suffix: a textfile collector reading
	// "*.prom" never sees the file half-written.
	std::string tmpl = dir + "/." + base + ".XXXXXX";
	std::vector<char> name(tmpl.begin(), tmpl.end());
	name.push_back('\0');
	const int fd = mkstemp(name.data());
	if (fd < 0) {
		error = "cannot create a temporary file in " + dir + ": " + std::strerror(errno);
		return false;
	}
	const auto fail = [&](const std::string &what) {
		error = what + " " + name.data() + ": " + std::strerror(errno);
		(void)close(fd);
		(void)unlink(name.data());
		return false;
	};
	std::string why;
	if (!write_all(fd, data, why)) {
		error = "cannot write " + std::string(name.data()) + ": " + why;
		(void)close(fd);
		(void)unlink(name.data());
		return false;
	}
	// mkstemp() makes the file private; the collector runs as another user.
	const mode_t mask = umask(0);
	umask(mask);
	if (fchmod(fd, 0666 & ~mask) != 0)
		return fail("cannot set the mode of");
	if (fsync(fd) != 0)
		return fail("cannot sync");
	if (close(fd) != 0) {
		error = "cannot write " + std::string(name.data()) + ": " + std::strerror(errno);
		(void)unlink(name.data());
		return false;
	}
	if (rename(name.data(), path.c_str()) != 0) {
		error = "cannot rename " + std::string(name.data()) + " to " + path + ": " +
			std::strerror(errno);
		(void)unlink(name.data());
		return false;
	}
	// The rename itself reaches the disk with the directory; the new file is
	// in place whatever this gives.
	const int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (dfd >= 0) {
		(void)fsync(dfd);
		(void)close(dfd);
	}
	return true;
}

} // namespace ssd_health
