// SPDX-License-Identifier: MIT
// ssd-health's questions to libssd.
#include "questions.h"

#include <memory>

#include "libssd.h"

namespace ssd_health {

namespace {

struct nvlist_release {
	void operator()(nvlist_t *l) const noexcept { nvlist_free(l); }
};
using nvlist_ptr = std::unique_ptr<nvlist_t, nvlist_release>;

// The input-list key under which the hand-over method keeps the answer.
constexpr const char *handover_key = "ssd-health-answer";

// "endurance-func" registered by the tool in front of the plug-in's: answers
// with a copy of the answer list kept in its inputs, or with no list when
// the plug-in gave none. The inputs belong to the registry, so the method
// stays sound for as long as it can be called.
int hand_over(void *, nvlist_t *inputs, nvlist_t **outp)
{
	if (outp == nullptr)
		return SSDRC_PLUGIN_METH_UNEXPECTED;
	nvlist_t *answer = nullptr;
	if (nvlist_lookup_nvlist(inputs, handover_key, &answer) != 0) {
		*outp = nullptr;
		return 0;
	}
	return nvlist_dup(answer, outp, 0) == 0 ? 0 : SSDRC_NO_MEMORY;
}

} // namespace

failure library_failure(int code)
{
	return failure{code, ssd_errmsg(code)};
}

// The plug-in's answer list is read for "endurance-source" and then handed
// to ssd_get_endurance() through a method registered in front, so that the
// query's own lookup and clamping give the percentage and no command is
// sent twice.
std::variant<failure, unsigned> ask_endurance(void *hdl, std::optional<std::string> &source)
{
	nvlist_t *raw = nullptr;
	const int rc = ssd_method_execute(static_cast<ssd_t *>(hdl), SSD_ENDURANCE_FUNC, &raw);
	if (rc != 0)
		return library_failure(rc);
	const nvlist_ptr answer(raw);
	char *text = nullptr;
	if (answer && nvlist_lookup_string(answer.get(), "endurance-source", &text) == 0 &&
	    text != nullptr)
		source = text;

	nvlist_t *raw_inputs = nullptr;
	if (nvlist_alloc(&raw_inputs, NV_UNIQUE_NAME, 0) != 0) {
		source.reset();
		return library_failure(SSDRC_NO_MEMORY);
	}
	nvlist_ptr inputs(raw_inputs);
	if ((answer && nvlist_add_nvlist(inputs.get(), handover_key, answer.get()) != 0) ||
	    ssd_method_register(hdl, SSD_ENDURANCE_FUNC, inputs.get(), SSD_ENDURANCE,
	    DATA_TYPE_INT32, hand_over) != 0) {
		source.reset();
		return library_failure(SSDRC_NO_MEMORY);
	}
	(void)inputs.release();	// the registry's now
	uint_t percent = 0;
	const int got = ssd_get_endurance(hdl, &percent);
	if (got != 0) {
		source.reset();
		return library_failure(got);
	}
	return static_cast<unsigned>(percent);
}

} // namespace ssd_health
