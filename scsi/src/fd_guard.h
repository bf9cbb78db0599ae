/* SPDX-License-Identifier: MIT */
/* A descriptor that an engine has opened, closed on every way out of the
 * function that opened it unless handed on to the target that keeps it. */
#ifndef LIBSCSI_FD_GUARD_H
#define LIBSCSI_FD_GUARD_H

#include <cerrno>
#include <unistd.h>

namespace libscsi {

class fd_guard {
public:
	/* Takes @fd (or -1: nothing), closed with @closer. */
	explicit fd_guard(int fd, int (*closer)(int) = ::close) : fd_(fd), close_(closer) {}
	/* Keeps errno: a failure the caller reports is not replaced by the close's. */
	~fd_guard()
	{
		if (fd_ < 0)
			return;
		int err = errno;
		close_(fd_);
		errno = err;
	}
	fd_guard(const fd_guard &) = delete;
	fd_guard &operator=(const fd_guard &) = delete;

	int get() const { return fd_; }
	/* Hands the descriptor on: the guard no longer closes it. */
	int release()
	{
		int fd = fd_;
		fd_ = -1;
		return fd;
	}

private:
	int fd_;
	int (*close_)(int);
};

} // namespace libscsi

#endif
