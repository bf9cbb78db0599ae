// SPDX-License-Identifier: MIT
// The per-handle method registry and dispatch.
#include <cstring>

#include "ssd_impl.h"

namespace {

// Links at the head, so of two methods registered under one name ssd_method_execute() finds the
// later; the earlier stays listed until ssd_method_free_all().
void ssd_method_add(ssd_t *hdl, ssd_method_t *method)
{
	method->sm_next = hdl->ssd_api_funcs;
	hdl->ssd_api_funcs = method;
}

} // namespace

// On success the handle's list owns @inputs and ssd_method_free_all() frees it; on an error return
// it is still the caller's. Both names are copied.
int ssd_method_register(void *handle, const char *name, nvlist_t *inputs, const char *out_name,
    data_type_t out_type, ssd_method_f *func)
{
	auto *hdl = static_cast<ssd_t *>(handle);
	if (hdl == nullptr || name == nullptr || out_name == nullptr || func == nullptr)
		return SSDRC_PLUGIN_METH_UNEXPECTED;

	// Every field is set below (the link by ssd_method_add()): malloc(), as
	// calloc() takes no block from the allocator's per-thread cache.
	libssd::c_ptr<ssd_method_t> method(
	    static_cast<ssd_method_t *>(malloc(sizeof(ssd_method_t))));
	if (!method)
		return SSDRC_NO_MEMORY;
	libssd::c_ptr<char> name_copy(strdup(name));
	if (!name_copy)
		return SSDRC_NO_MEMORY;
	libssd::c_ptr<char> out_copy(strdup(out_name));
	if (!out_copy)
		return SSDRC_NO_MEMORY;

	// Nothing can fail from here on. Until now an early return freed each block by its own c_ptr,
	// which would not free strings hanging off the record.
	method->sm_name = name_copy.release();
	method->sm_out_name = out_copy.release();
	method->sm_inputs = inputs;
	method->sm_out_type = out_type;
	method->sm_func = func;
	ssd_method_add(hdl, method.release());
	return 0;
}

void ssd_method_free_all(void *handle)
{
	auto *hdl = static_cast<ssd_t *>(handle);
	if (hdl == nullptr)
		return;
	ssd_method_t *method = hdl->ssd_api_funcs;
	while (method != nullptr) {
		// Read before the record that holds it is freed.
		ssd_method_t *next = method->sm_next;
		free(method->sm_name);
		free(method->sm_out_name);
		if (method->sm_inputs != nullptr)
			nvlist_free(method->sm_inputs);
		free(method);
		method = next;
	}
	// A repeated call then finds an empty list instead of freed records.
	hdl->ssd_api_funcs = nullptr;
}

// A found method's return code passes through unchanged; without a match @outp is left untouched.
int ssd_method_execute(ssd_t *hdl, const char *name, nvlist_t **outp)
{
	if (hdl != nullptr && name != nullptr) {
		for (ssd_method_t *m = hdl->ssd_api_funcs; m != nullptr; m = m->sm_next)
			if (std::strcmp(m->sm_name, name) == 0)
				return m->sm_func(hdl->ssd_libpriv, m->sm_inputs, outp);
	}
	ssd_dprintf("%s: Could not find function %s\n", "ssd_method_execute",
	    name != nullptr ? name : "(null)");
	return SSDRC_PLUGIN_METH_NOT_FOUND;
}
