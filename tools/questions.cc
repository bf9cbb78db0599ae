// SPDX-License-Identifier: MIT
// ssd-health's questions to libssd.
#include "questions.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "libssd.h"
#include "t10_keys.h"

namespace ssd_health {

namespace {

// A method registered by the tool in front of the plug-in's: its inputs
// are the plug-in's answer list itself (null when the plug-in gave none),
// and it answers each call with a new list holding copies of the answer's
// pairs named @Key, which is all the query reads; the list takes the
// answer's flags, so that a lookup the answer would refuse is refused in the
// same way. The inputs belong to the registry, so the method stays sound for
// as long as it can be called.
template <const char *Key>
int hand_over(void *, nvlist_t *inputs, nvlist_t **outp)
{
	if (outp == nullptr)
		return SSDRC_PLUGIN_METH_UNEXPECTED;
	*outp = nullptr;
	if (inputs == nullptr)
		return 0;
	nvlist_t *raw = nullptr;
	if (nvlist_alloc(&raw, nvlist_nvflag(inputs), 0) != 0)
		return SSDRC_NO_MEMORY;
	nvlist_ptr copy(raw);
	for (nvpair_t *p = nvlist_next_nvpair(inputs, nullptr); p != nullptr;
	     p = nvlist_next_nvpair(inputs, p))
		if (std::strcmp(nvpair_name(p), Key) == 0 && nvlist_add_nvpair(copy.get(), p) != 0)
			return SSDRC_NO_MEMORY;
	*outp = copy.release();
	return 0;
}

constexpr char endurance_key[] = SSD_ENDURANCE;
constexpr char use_case_key[] = SSD_USE_CASE;

// Registers in front of the plug-in's @method one that answers with a copy
// of @answer's pairs named @Key (none when @answer is null); on success the
// registry owns @answer and @answer is left empty. Return: whether it was
// registered.
template <const char *Key>
bool hand_to_query(void *hdl, const char *method, data_type_t out_type, nvlist_ptr &answer)
{
	if (ssd_method_register(hdl, method, answer.get(), Key, out_type, hand_over<Key>) != 0)
		return false;
	(void)answer.release(); // the registry's now
	return true;
}

} // namespace

failure library_failure(int code)
{
	return failure{ code, ssd_errmsg(code) };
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
	nvlist_ptr answer(raw);
	char *text = nullptr;
	if (answer && nvlist_lookup_string(answer.get(), T10_KEY_ENDURANCE_SOURCE, &text) == 0 &&
	    text != nullptr)
		source = text;

	if (!hand_to_query<endurance_key>(hdl, SSD_ENDURANCE_FUNC, DATA_TYPE_INT32, answer)) {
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
	nvlist_ptr answer(raw);
	char *text = nullptr;
	const bool said = answer &&
	    nvlist_lookup_string(answer.get(), T10_KEY_USE_CASE_SOURCE, &text) == 0 &&
	    text != nullptr;
	std::string from = said ? text : "vendor plug-in";
	if (!hand_to_query<use_case_key>(hdl, SSD_USE_CASE_FUNC, DATA_TYPE_STRING, answer))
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
