// SPDX-License-Identifier: MIT
// ssd-health's questions to libssd.
#include "questions.h"

#include <cstdlib>
#include <memory>

#include "libssd.h"
#include "t10_keys.h"

namespace ssd_health {

namespace {

// The input-list key under which the hand-over method keeps the answer.
constexpr const char *handover_key = "ssd-health-answer";

// A method registered by the tool in front of the plug-in's: answers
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

// Registers in front of the plug-in's @method one that answers with a copy
// of @answer (none when null), the registry owning it. Return: whether it
// was registered.
bool hand_to_query(void *hdl, const char *method, const char *out_name, data_type_t out_type,
    nvlist_t *answer)
{
	nvlist_t *raw_inputs = nullptr;
	if (nvlist_alloc(&raw_inputs, NV_UNIQUE_NAME, 0) != 0)
		return false;
	nvlist_ptr inputs(raw_inputs);
	if ((answer != nullptr && nvlist_add_nvlist(inputs.get(), handover_key, answer) != 0) ||
	    ssd_method_register(hdl, method, inputs.get(), out_name, out_type, hand_over) != 0)
		return false;
	(void)inputs.release();	// the registry's now
	return true;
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
	if (answer && nvlist_lookup_string(answer.get(), T10_KEY_ENDURANCE_SOURCE, &text) == 0 &&
	    text != nullptr)
		source = text;

	if (!hand_to_query(hdl, SSD_ENDURANCE_FUNC, SSD_ENDURANCE, DATA_TYPE_INT32, answer.get())) {
		source.reset();
		return library_failure(SSDRC_NO_MEMORY);
	}
	uint_t percent = 0;
	const int got = ssd_get_endurance(hdl, &percent);
	if (got != 0) {
		source.reset();
		return library_failure(got);
	}
	return static_cast<unsigned>(percent);
}

// The use case is asked as the endurance is: the answer read for
// "use-case-source" and handed to ssd_get_ssd_use_case() through a method in
// front.
std::variant<failure, std::string> ask_use_case(void *hdl, std::optional<std::string> &source)
{
	nvlist_t *raw = nullptr;
	const int rc = ssd_method_execute(static_cast<ssd_t *>(hdl), SSD_USE_CASE_FUNC, &raw);
	if (rc != 0)
		return library_failure(rc);
	const nvlist_ptr answer(raw);
	char *text = nullptr;
	const bool said = answer && nvlist_lookup_string(answer.get(), T10_KEY_USE_CASE_SOURCE, &text) == 0 &&
	    text != nullptr;
	std::string from = said ? text : "vendor plug-in";
	if (!hand_to_query(hdl, SSD_USE_CASE_FUNC, SSD_USE_CASE, DATA_TYPE_STRING, answer.get()))
		return library_failure(SSDRC_NO_MEMORY);
	char *use_case = nullptr;
	const int got = ssd_get_ssd_use_case(hdl, &use_case);
	const std::unique_ptr<char, decltype(&std::free)> owned(use_case, &std::free);
	if (got != 0 || use_case == nullptr)
		return library_failure(got != 0 ? got : SSDRC_NO_MEMORY);
	source = std::move(from);
	return std::string(use_case);
}

} // namespace ssd_health
