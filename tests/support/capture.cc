// SPDX-License-Identifier: MIT
// Standard-output capture for exact-text tests.
#include "capture.h"

#include <cstdio>
#include <stdexcept>
#include <unistd.h>

namespace ssd_test {

// Runs the callback with descriptor 1 redirected, so stdio output and direct writes to the
// descriptor both end up in the returned string.
std::string capture_stdout(const std::function<void()> &call)
{
	std::fflush(stdout);
	std::FILE *tmp = std::tmpfile();
	if (tmp == nullptr)
		throw std::runtime_error("tmpfile failed");
	int saved = dup(STDOUT_FILENO);
	if (saved < 0 || dup2(fileno(tmp), STDOUT_FILENO) < 0)
		throw std::runtime_error("cannot redirect stdout");
	call();
	// Text still buffered must reach the temporary file before descriptor 1 is switched back.
	std::fflush(stdout);
	dup2(saved, STDOUT_FILENO);
	close(saved);

	std::string text;
	std::rewind(tmp);
	char chunk[4096];
	size_t n;
	while ((n = std::fread(chunk, 1, sizeof chunk, tmp)) > 0)
		text.append(chunk, n);
	std::fclose(tmp);
	return text;
}

} // namespace ssd_test
