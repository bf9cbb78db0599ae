// SPDX-License-Identifier: MIT
// ssd-health's questions to libssd on an open handle.
#ifndef SSD_HEALTH_QUESTIONS_H
#define SSD_HEALTH_QUESTIONS_H

#include <optional>
#include <string>
#include <variant>

#include "report.h"

namespace ssd_health {

// A libssd result code with its ssd_errmsg() text.
failure library_failure(int code);

// The endurance of the drive behind @hdl (an ssd_open() handle) and, in
// @source, the source that answered it ("endurance-source"), when the
// plug-in names one. The plug-in's method is called once; the query's own
// lookup and clamping give the percentage. Leaves on the handle a method in
// front of the plug-in's that answers later queries with the same answer,
// without a command; it holds no pointer and is released with the handle's
// other methods.
// Return: the percentage used (0..100), or the failure (@source reset).
std::variant<failure, unsigned> ask_endurance(void *hdl, std::optional<std::string> &source);

} // namespace ssd_health

#endif
