// SPDX-License-Identifier: MIT
// The plug-in host (loading, handle lifecycle) and the health queries.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string_view>
#include <sys/stat.h>

#include "plugin_name.h"
#include "ssd_impl.h"

namespace {

constexpr char plugin_dir[] = SSD_PLUGIN_DIR;
constexpr size_t plugin_dir_len = sizeof plugin_dir - 1;
constexpr const char *generic_vendor = "T10";

// Shown in the entry trace of ssd_open for an absent argument.
constexpr const char *absent = "(null)";

const char *shown(const char *s)
{
	return s != nullptr ? s : absent;
}

// Unloads an object for the length of one call unless released.
struct dl_closer {
	void operator()(void *hdl) const noexcept { (void)dlclose(hdl); }
};
using dl_ptr = std::unique_ptr<void, dl_closer>;

// Whether @a and @b give the same vendor-alone file name.
bool same_folded(const char *a, const char *b)
{
	for (;; a++, b++) {
		if (libssd::plugin_name_byte(*a) != libssd::plugin_name_byte(*b))
			return false;
		if (*a == '\0')
			return true;
	}
}

// Copies @s folded to @out; returns the end of the copy.
char *put_folded(char *out, const char *s, size_t n)
{
	std::memcpy(out, s, n);
	libssd::fold_plugin_name(out, out + n);
	return out + n;
}

// The name is built in its one allocation: "DIR/VENDOR_PRODUCT.so", or
// "DIR/VENDOR.so" without a product.
int ssd_get_libname(const char *vendor, const char *product, char **namep)
{
	const size_t vlen = std::strlen(vendor);
	const size_t plen = product != nullptr ? std::strlen(product) : 0;
	const size_t size = plugin_dir_len + 1 + vlen + (product != nullptr ? 1 + plen : 0) +
	    sizeof ".so";
	auto *name = static_cast<char *>(std::malloc(size));
	if (name == nullptr)
		return SSDRC_NO_MEMORY;
	char *at = static_cast<char *>(std::memcpy(name, plugin_dir, plugin_dir_len)) +
	    plugin_dir_len;
	*at++ = '/';
	at = put_folded(at, vendor, vlen);
	if (product != nullptr) {
		*at++ = '_';
		at = put_folded(at, product, plen);
	}
	std::memcpy(at, ".so", sizeof ".so");
	*namep = name;
	return 0;
}

bool has_slash(const char *s)
{
	return s != nullptr && std::strchr(s, '/') != nullptr;
}

int ssd_init_library(const char *vendor, const char *product, const char *path, ssd_t *hdl)
{
	if (vendor == nullptr)
		return SSDRC_NOT_SUPPORTED;
	// A "/" could lead out of the plug-in directory.
	if (has_slash(vendor) || has_slash(product))
		return SSDRC_NOT_SUPPORTED;

	char *raw = nullptr;
	int rc = ssd_get_libname(vendor, product, &raw);
	if (rc != 0)
		return rc;
	libssd::c_ptr<char> name(raw);

	// Only a name that is not there means "no such plug-in" (a name too long
	// for the file system cannot be there either). Any other failure (no
	// permission, a symlink loop, an I/O error) is a plug-in that may be
	// installed but cannot be opened.
	struct stat st;
	bool found = stat(name.get(), &st) == 0;
	if (!found && (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG))
		return SSDRC_NOT_SUPPORTED;

	// dlopen would block on a FIFO (or a device) before failing: such a file
	// fails as dlopen would have, without being handed to it.
	bool loadable = found && !S_ISFIFO(st.st_mode) && !S_ISSOCK(st.st_mode) &&
	    !S_ISCHR(st.st_mode) && !S_ISBLK(st.st_mode);
	dl_ptr lib(loadable ? dlopen(name.get(), RTLD_LAZY | RTLD_LOCAL) : nullptr);
	if (!lib) {
		ssd_dprintf("%s: Could not open shared library plugin: %s\n", "ssd_init_library",
		    name.get());
		return SSDRC_PLUGIN_OPEN;
	}

	auto *init = reinterpret_cast<ssd_init_f *>(dlsym(lib.get(), "ssd_initialize"));
	if (init == nullptr) {
		ssd_dprintf("%s: Initialization function %s not found for plugin %s\n",
		    "ssd_init_library", "ssd_initialize", name.get());
		return SSDRC_PLUGIN_INIT;
	}

	rc = init(hdl, path, &hdl->ssd_libpriv);
	if (rc != 0) {
		ssd_dprintf("%s: Initialization function failed for plugin %s\n",
		    "ssd_init_library", name.get());
		return rc;
	}

	// The generic plug-in joins a vendor-alone one in the free product slot,
	// so that both are finalised at close.
	bool product_slot = product != nullptr || hdl->ssd_vendor_libhdl != nullptr;
	if (product_slot) {
		hdl->ssd_prod_libname = name.release();
		hdl->ssd_prod_libhdl = lib.release();
	} else {
		hdl->ssd_vendor_libname = name.release();
		hdl->ssd_vendor_libhdl = lib.release();
	}
	return 0;
}

void ssd_fini_library(char *name, void *lib, ssd_t *hdl)
{
	if (lib == nullptr)
		return;
	auto *fini = reinterpret_cast<ssd_fini_f *>(dlsym(lib, "ssd_finalize"));
	if (fini != nullptr)
		(void)fini(hdl, hdl->ssd_libpriv);
	else
		ssd_dprintf("%s: Finalize function %s not found for plugin %s\n",
		    "ssd_fini_library", "ssd_finalize", shown(name));
	free(name);
	(void)dlclose(lib);
}

} // namespace

void *ssd_open(const char *vendor, const char *product, const char *path, int *errp)
{
	ssd_dprintf("%s: vendor=%s, product=%s, path=%s\n", "ssd_open", shown(vendor),
	    shown(product), shown(path));

	int ignored;
	if (errp == nullptr)
		errp = &ignored;

	if (path == nullptr) {
		*errp = SSDRC_INVALID_PATH;
		return nullptr;
	}

	// malloc() and a cleared record, as calloc() takes no block from the
	// allocator's per-thread cache.
	auto *hdl = static_cast<ssd_t *>(malloc(sizeof(ssd_t)));
	if (hdl == nullptr) {
		*errp = SSDRC_NO_MEMORY;
		return nullptr;
	}
	*hdl = ssd_t{};

	// Attempt 1: the vendor alone.
	int first = ssd_init_library(vendor, nullptr, path, hdl);
	*errp = first;
	if (first != 0 && first != SSDRC_NOT_SUPPORTED) {
		ssd_close(hdl);
		return nullptr;
	}

	// Attempt 2: vendor and product. Without a product it names the file
	// attempt 1 tried, whose outcome stands rather than loading it twice.
	int rc = product != nullptr ? ssd_init_library(vendor, product, path, hdl) : first;
	*errp = rc;
	if (rc == 0)
		return hdl;
	if (rc != SSDRC_NOT_SUPPORTED) {
		ssd_close(hdl);
		return nullptr;
	}

	// Attempt 3: the generic plug-in, unless attempt 1 already tried it.
	if (vendor != nullptr && same_folded(vendor, generic_vendor))
		rc = first;
	else
		rc = ssd_init_library(generic_vendor, nullptr, path, hdl);
	*errp = rc;
	if (rc == 0)
		return hdl;
	ssd_close(hdl);
	return nullptr;
}

void ssd_close(void *handle)
{
	auto *hdl = static_cast<ssd_t *>(handle);
	if (hdl == nullptr)
		return;
	ssd_fini_library(hdl->ssd_prod_libname, hdl->ssd_prod_libhdl, hdl);
	hdl->ssd_prod_libname = nullptr;
	hdl->ssd_prod_libhdl = nullptr;
	ssd_fini_library(hdl->ssd_vendor_libname, hdl->ssd_vendor_libhdl, hdl);
	hdl->ssd_vendor_libname = nullptr;
	hdl->ssd_vendor_libhdl = nullptr;
	free(hdl);
}

boolean_t ssd_is_supported(const char *vendor, const char *product)
{
	if (vendor == nullptr || product == nullptr)
		return B_FALSE;
	if (has_slash(vendor) || has_slash(product))
		return B_FALSE;
	char *raw = nullptr;
	if (ssd_get_libname(vendor, product, &raw) != 0)
		return B_FALSE;
	libssd::c_ptr<char> name(raw);
	struct stat st;
	return stat(name.get(), &st) == 0 ? B_TRUE : B_FALSE;
}

// ---- Queries ----

namespace {

struct nvlist_freer {
	void operator()(nvlist_t *nvl) const noexcept { nvlist_free(nvl); }
};
using nvlist_ptr = std::unique_ptr<nvlist_t, nvlist_freer>;

} // namespace

int ssd_get_endurance(void *handle, uint_t *endurance)
{
	if (handle == nullptr)
		return SSDRC_PLUGIN_METH_NOT_FOUND;
	if (endurance == nullptr)
		return SSDRC_PLUGIN_METH_UNEXPECTED;

	nvlist_t *out = nullptr;
	int rc = ssd_method_execute(static_cast<ssd_t *>(handle), SSD_ENDURANCE_FUNC, &out);
	if (rc != 0)
		return rc;
	nvlist_ptr list(out);

	int32_t value = 0;
	rc = nvlist_lookup_int32(list.get(), SSD_ENDURANCE, &value);
	if (rc != 0)
		return rc;
	if (value < 0)
		value = 0;
	else if (value > 100)
		value = 100;
	*endurance = static_cast<uint_t>(value);
	return 0;
}

int ssd_get_ssd_use_case(void *handle, char **use_case)
{
	if (handle == nullptr)
		return SSDRC_PLUGIN_METH_NOT_FOUND;
	if (use_case == nullptr)
		return SSDRC_PLUGIN_METH_UNEXPECTED;

	nvlist_t *out = nullptr;
	int rc = ssd_method_execute(static_cast<ssd_t *>(handle), SSD_USE_CASE_FUNC, &out);
	if (rc != 0)
		return rc;
	nvlist_ptr list(out);

	// Only whether a string arrived counts, not the lookup's own code.
	char *text = nullptr;
	(void)nvlist_lookup_string(list.get(), SSD_USE_CASE, &text);
	if (text == nullptr)
		return SSDRC_NO_MEMORY;

	*use_case = strdup(text);
	return *use_case != nullptr ? 0 : SSDRC_NO_MEMORY;
}

char *ssd_calculate_use_case(int rating)
{
	if (rating >= 25)
		return strdup(SSD_USE_CASE_WRITE_INTENSIVE);
	if (rating > 5)
		return strdup(SSD_USE_CASE_MIXED_USE);
	return strdup(SSD_USE_CASE_READ_INTENSIVE);
}
