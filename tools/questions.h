// SPDX-License-Identifier: MIT
// ssd-health's questions to libssd on an open handle.
#ifndef SSD_HEALTH_QUESTIONS_H
#define SSD_HEALTH_QUESTIONS_H

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "libssd.h"
#include "report.h"

namespace ssd_health {

// A name-value list the tool owns, freed with nvlist_free().
struct nvlist_release {
	void operator()(nvlist_t *l) const noexcept { nvlist_free(l); }
};
using nvlist_ptr = std::unique_ptr<nvlist_t, nvlist_release>;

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

// The use case of the drive behind @hdl and, in @source, where it came
// from: the answer's "use-case-source" (the generic plug-in's drive table
// entry, "FILE:LINE"), or "vendor plug-in" when the answer does not say.
// Asked as ask_endurance() asks: the plug-in's method is called once, and
// the query's own lookup and copy give the answer.
// Return: the use case, or the failure (@source untouched).
std::variant<failure, std::string> ask_use_case(void *hdl, std::optional<std::string> &source);

} // namespace ssd_health

#endif
