// SPDX-License-Identifier: MIT
// libscsi's side of the NVMe engine: recognising NVMe nodes, loading the
// engine's module on demand and handing it the target's commands.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "engine_nvme.h"
#include "fd_guard.h"
#include "libscsi_impl.h"
#include "nvme_module.h"
#include "text_view.h"

namespace {

using libscsi::sub;

struct loaded_target {
	const libscsi::nvme_module *module;
	void *state; // the module's
	int fd;
};

// The module, loaded on the first NVMe target and kept for the life of the
// process: every target shares it, and since it is never unloaded no handle
// can outlive it. A failed load is not remembered, so each target that
// cannot have it says why.
pthread_mutex_t module_lock = PTHREAD_MUTEX_INITIALIZER;
const libscsi::nvme_module *loaded_module;

bool all_digits(std::string_view s)
{
	return !s.empty() &&
	    std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "<prefix>N", or "<prefix>NnM" when @with_namespace.
bool numbered(std::string_view name, std::string_view prefix, bool with_namespace)
{
	if (sub(name, 0, prefix.size()) != prefix)
		return false;
	name.remove_prefix(prefix.size());
	if (!with_namespace)
		return all_digits(name);
	size_t n = name.find('n');
	return n != std::string_view::npos && all_digits(sub(name, 0, n)) &&
	    all_digits(sub(name, n + 1));
}

// The module's path: beside the object this code was loaded from.
void module_path(char *out, size_t size)
{
	Dl_info info{};
	const char *self = nullptr;
	if (dladdr(reinterpret_cast<void *>(&module_path), &info) != 0)
		self = info.dli_fname;
	const char *slash = self != nullptr ? std::strrchr(self, '/') : nullptr;
	if (slash == nullptr)
		std::snprintf(out, size, "%s", libscsi::nvme_module_file);
	else
		std::snprintf(out, size, "%.*s/%s", static_cast<int>(slash - self), self,
		    libscsi::nvme_module_file);
}

// Loads the module and checks its record; returns it, or null with the
// reason in @why (@whylen bytes).
const libscsi::nvme_module *load_module(char *why, size_t whylen)
{
	char path[4096];
	module_path(path, sizeof path);
	void *dl = dlopen(path, RTLD_NOW | RTLD_LOCAL);
	if (dl == nullptr) {
		const char *err = dlerror();
		std::snprintf(why, whylen, ", which cannot be loaded: %s",
		    err != nullptr ? err : path);
		return nullptr;
	}
	auto *module = static_cast<const libscsi::nvme_module *>(
	    dlsym(dl, libscsi::nvme_module_symbol));
	if (module == nullptr || module->version != libscsi::nvme_module_version) {
		if (module == nullptr)
			std::snprintf(why, whylen, ", but %s has no %s", path,
			    libscsi::nvme_module_symbol);
		else
			std::snprintf(why, whylen, ", but %s has interface version %u, not %u",
			    path, static_cast<unsigned>(module->version),
			    static_cast<unsigned>(libscsi::nvme_module_version));
		dlclose(dl);
		return nullptr;
	}
	return module;
}

// The process's module, loading it on first use.
int get_module(libscsi_hdl_t *hdl, const char *target, const libscsi::nvme_module **modulep)
{
	char why[4096 + 256] = "";
	pthread_mutex_lock(&module_lock);
	if (loaded_module == nullptr)
		loaded_module = load_module(why, sizeof why);
	const libscsi::nvme_module *module = loaded_module;
	pthread_mutex_unlock(&module_lock);
	if (module == nullptr)
		return libscsi::set_error(hdl, LIBSCSI_ENOTSUP,
		    "%s: NVMe targets need the NVMe engine%s", target, why);
	*modulep = module;
	return 0;
}

int nvme_open(libscsi_hdl_t *hdl, const char *target, void **statep)
{
	loaded_target lt{ nullptr, nullptr, -1 };
	if (get_module(hdl, target, &lt.module) != 0)
		return -1;
	libscsi::fd_guard fd(open(target, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
	if (fd.get() < 0)
		return libscsi::os_failure(hdl, "cannot open", target, errno);
	// Decided on the opened node, whatever the path was when it was picked.
	struct stat st;
	if (fstat(fd.get(), &st) != 0 || !libscsi::is_nvme_device(st))
		return libscsi::set_error(hdl, LIBSCSI_ENOTSUP,
		    "%s: not an NVMe controller or namespace", target);
	char err[256] = "";
	libscsi_errno_t rc = lt.module->open(fd.get(), &lt.state, err, sizeof err);
	if (rc != LIBSCSI_ENONE)
		return libscsi::set_error(hdl, rc, "%s: %s", target, err);
	auto *p = static_cast<loaded_target *>(std::malloc(sizeof(loaded_target)));
	if (p == nullptr) {
		lt.module->close(lt.state);
		return libscsi::set_error(hdl, LIBSCSI_ENOMEM, "cannot allocate a target for %s",
		    target);
	}
	lt.fd = fd.release();
	*p = lt;
	*statep = p;
	return 0;
}

void nvme_close(void *state)
{
	auto *lt = static_cast<loaded_target *>(state);
	lt->module->close(lt->state);
	close(lt->fd);
	std::free(lt);
}

int nvme_exec(libscsi_hdl_t *hdl, void *state, libscsi_action_t *ap)
{
	auto *lt = static_cast<loaded_target *>(state);
	libscsi::scsi_reply r{};
	char err[256] = "";
	size_t room = (ap->flags & LIBSCSI_AF_READ) != 0 ? ap->len : 0;
	libscsi_errno_t rc = lt->module->exec(lt->state, ap->cdb, ap->cdblen, ap->buf, room, &r,
	    err, sizeof err);
	if (rc != LIBSCSI_ENONE)
		return libscsi::set_error(hdl, rc, "%s", err);
	libscsi::take_reply(ap, r);
	return 0;
}

} // namespace

bool libscsi::nvme_kernel_name(std::string_view name, bool block)
{
	if (block)
		return numbered(name, "nvme", true);
	return numbered(name, "nvme", false) || numbered(name, "ng", true);
}

bool libscsi::is_nvme_device(const struct stat &st)
{
	bool block = S_ISBLK(st.st_mode);
	if (!block && !S_ISCHR(st.st_mode))
		return false;
	// The kernel's name of the node, from the device number: the link under
	// /sys/dev ends in it.
	char link[64], dest[512];
	std::snprintf(link, sizeof link, "/sys/dev/%s/%u:%u", block ? "block" : "char",
	    static_cast<unsigned>(major(st.st_rdev)), static_cast<unsigned>(minor(st.st_rdev)));
	ssize_t n = readlink(link, dest, sizeof dest - 1);
	if (n <= 0)
		return false;
	std::string_view path(dest, static_cast<size_t>(n));
	size_t slash = path.rfind('/');
	return nvme_kernel_name(slash == std::string_view::npos ? path : sub(path, slash + 1),
	    block);
}

const libscsi::engine_ops libscsi::nvme_engine = {
	"nvme",
	nvme_open,
	nvme_close,
	nvme_exec,
};
