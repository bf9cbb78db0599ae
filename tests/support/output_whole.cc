// SPDX-License-Identifier: MIT
// Writing a whole ssd-health report through one report_output.
#include "output_whole.h"

namespace ssd_health {

bool replace_file(const std::string &path, std::string_view data, std::string &error)
{
	report_output out;
	if (!out.open_replacing(path, error))
		return false;
	out.write(data);
	return out.finish(error);
}

bool write_output(const std::string &path, std::string_view data, int stdout_fd, std::string &error)
{
	report_output out;
	if (!out.open(path, stdout_fd, error))
		return false;
	out.write(data);
	return out.finish(error);
}

} // namespace ssd_health
