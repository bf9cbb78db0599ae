// SPDX-License-Identifier: MIT
// A C++ plug-in as an author writes it from the README, built against an
// installed kit with its flags alone: standard headers first, assert() in
// use, entry points defined without extern "C" (the header gives them C
// linkage). Serves any drive with endurance 57 % and rating 30.
#include <cassert>
#include <cstdlib>

#include <libssd.h>
#include <libssd_lsi.h>

namespace {

int answer_int(nvlist_t **outp, const char *key, int32_t value)
{
	nvlist_t *nvl = nullptr;
	if (nvlist_alloc(&nvl, NV_UNIQUE_NAME, 0) != 0)
		return SSDRC_NO_MEMORY;
	if (nvlist_add_int32(nvl, key, value) != 0) {
		nvlist_free(nvl);
		return SSDRC_NO_MEMORY;
	}
	*outp = nvl;
	return 0;
}

int endurance(void *libpriv, nvlist_t *inputs, nvlist_t **outp)
{
	(void)libpriv;
	(void)inputs;
	if (outp == nullptr)
		return SSDRC_PLUGIN_METH_UNEXPECTED;
	return answer_int(outp, SSD_ENDURANCE, 57);
}

int use_case(void *libpriv, nvlist_t *inputs, nvlist_t **outp)
{
	(void)libpriv;
	(void)inputs;
	if (outp == nullptr)
		return SSDRC_PLUGIN_METH_UNEXPECTED;
	char *label = ssd_calculate_use_case(30);
	if (label == nullptr)
		return SSDRC_NO_MEMORY;
	nvlist_t *nvl = nullptr;
	int rc = nvlist_alloc(&nvl, NV_UNIQUE_NAME, 0) != 0 ? SSDRC_NO_MEMORY : 0;
	if (rc == 0 && nvlist_add_string(nvl, SSD_USE_CASE, label) != 0) {
		nvlist_free(nvl);
		rc = SSDRC_NO_MEMORY;
	}
	std::free(label);
	if (rc == 0)
		*outp = nvl;
	return rc;
}

} // namespace

int ssd_initialize(ssd_t *hdl, const char *path, void **libpriv)
{
	assert(hdl != nullptr && path != nullptr && libpriv != nullptr);
	int rc = ssd_method_register(hdl, SSD_ENDURANCE_FUNC, nullptr, SSD_ENDURANCE,
	    DATA_TYPE_INT32, endurance);
	if (rc == 0)
		rc = ssd_method_register(hdl, SSD_USE_CASE_FUNC, nullptr, SSD_USE_CASE,
		    DATA_TYPE_STRING, use_case);
	// Alone on the handle in this kit check: a failure drops the list.
	if (rc != 0)
		ssd_method_free_all(hdl);
	return rc;
}

int ssd_finalize(ssd_t *hdl, void *libpriv)
{
	assert(hdl != nullptr);
	(void)libpriv;
	ssd_method_free_all(hdl);
	return 0;
}
