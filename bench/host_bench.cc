// SPDX-License-Identifier: MIT
// libssd's plug-in host: opening a drive through t10.so, a query on an open
// handle, and dispatch in the method registry.
#include "bench.h"

#include "libssd.h"
#include "plugin_paths.h"
#include "table_floor.h"

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace ssd_bench {
namespace {

// The Supported Log Pages page of the drive: pages 0x00, 0x0D and 0x11.
constexpr unsigned char supported_pages[] = { 0x00, 0x00, 0x00, 0x03, 0x00, 0x0D, 0x11 };

// A fetch as the interface makes it: a new zero-filled buffer holding the
// page, freed by the plug-in.
bool fetch_floor(const unsigned char *page, size_t len)
{
	auto *buf = static_cast<unsigned char *>(std::calloc(1, log_buffer_len));
	if (buf == nullptr)
		return false;
	std::memcpy(buf, page, len);
	benchmark::DoNotOptimize(buf);
	std::free(buf);
	return true;
}

// What the interface makes every query do: a zero-filled fetch buffer that
// the plug-in frees, and a name-value list from the plug-in to the host.
bool query_floor()
{
	auto *buf = static_cast<unsigned char *>(std::calloc(1, log_buffer_len));
	nvlist_t *nvl = nullptr;
	if (buf == nullptr || nvlist_alloc(&nvl, NV_UNIQUE_NAME, 0) != 0) {
		std::free(buf);
		return false;
	}
	std::memcpy(buf, ssd_media_page, sizeof ssd_media_page);
	benchmark::DoNotOptimize(buf);
	(void)nvlist_add_int32(nvl, SSD_ENDURANCE, buf[sizeof ssd_media_page - 1]);
	std::free(buf);
	int32_t value = 0;
	(void)nvlist_lookup_int32(nvl, SSD_ENDURANCE, &value);
	nvlist_free(nvl);
	benchmark::DoNotOptimize(value);
	return true;
}

// ---- open -> endurance -> close through t10.so ----

void open_endurance_close_library(benchmark::State &state)
{
	for (auto _ : state) {
		int err = 0;
		void *hdl = ssd_open(drive_vendor, drive_product, drive, &err);
		uint_t percent = 0;
		int rc = hdl != nullptr ? ssd_get_endurance(hdl, &percent) : err;
		ssd_close(hdl);
		if (rc != 0 || percent != drive_percent) {
			state.SkipWithError(
			    "no endurance answer: is t10.so in the plug-in directory?");
			break;
		}
	}
}

// The system work of the same open, query and close: the plug-in lookups,
// loading and unloading t10.so, the engine's stat and read of the
// description and the plug-in's look-up of its drive table; and the buffers
// the interface requires: the open's fetch of the Supported Log Pages page
// and the query's fetch and answer list.
void open_endurance_close_floor(benchmark::State &state)
{
	const plugin_paths paths(drive_vendor, drive_product);
	char text[4096];
	for (auto _ : state) {
		struct stat st;
		(void)stat(paths.vendor.c_str(), &st);
		(void)stat(paths.product.c_str(), &st);
		(void)stat(paths.generic.c_str(), &st);
		void *lib = dlopen(paths.generic.c_str(), RTLD_LAZY | RTLD_LOCAL);
		if (lib == nullptr || dlsym(lib, "ssd_initialize") == nullptr) {
			state.SkipWithError("cannot load t10.so from the plug-in directory");
			if (lib != nullptr)
				dlclose(lib);
			break;
		}
		(void)stat(drive, &st);
		int fd = open(drive, O_RDONLY | O_CLOEXEC);
		(void)fstat(fd, &st);
		ssize_t n = read(fd, text, sizeof text);
		close(fd);
		benchmark::DoNotOptimize(n);
		benchmark::DoNotOptimize(floor_look_up_table());
		if (!fetch_floor(supported_pages, sizeof supported_pages) || !query_floor()) {
			state.SkipWithError("out of memory");
			dlclose(lib);
			break;
		}
		benchmark::DoNotOptimize(dlsym(lib, "ssd_finalize"));
		dlclose(lib);
	}
}

// ---- endurance query on an open handle ----

void endurance_query_library(benchmark::State &state)
{
	int err = 0;
	void *hdl = ssd_open(drive_vendor, drive_product, drive, &err);
	if (hdl == nullptr) {
		state.SkipWithError("cannot open the drive: is t10.so in the plug-in directory?");
		return;
	}
	for (auto _ : state) {
		uint_t percent = 0;
		if (ssd_get_endurance(hdl, &percent) != 0) {
			state.SkipWithError("ssd_get_endurance failed");
			break;
		}
		benchmark::DoNotOptimize(percent);
	}
	ssd_close(hdl);
}

void endurance_query_floor(benchmark::State &state)
{
	for (auto _ : state) {
		if (!query_floor()) {
			state.SkipWithError("out of memory");
			break;
		}
	}
}

// ---- dispatch ----

int answer_nothing(void *, nvlist_t *, nvlist_t **outp)
{
	*outp = nullptr;
	return 0;
}

std::string method_name(int i)
{
	return "method-" + std::to_string(i);
}

// Dispatch on a handle holding n methods. The registry searches newest
// first, so asking for the oldest name walks the whole list.
void dispatch_library(benchmark::State &state, int n)
{
	ssd_t hdl{};
	for (int i = 0; i < n; i++)
		if (ssd_method_register(&hdl, method_name(i).c_str(), nullptr, "answer",
			DATA_TYPE_INT32, answer_nothing) != 0) {
			state.SkipWithError("ssd_method_register failed");
			ssd_method_free_all(&hdl);
			return;
		}
	nvlist_t *out = nullptr;
	for (auto _ : state) {
		int rc = ssd_method_execute(&hdl, "method-0", &out);
		benchmark::DoNotOptimize(rc);
	}
	ssd_method_free_all(&hdl);
}

// The same walk over a bare list of names and functions.
void dispatch_floor(benchmark::State &state, int n)
{
	struct record {
		char *name; // strdup'd, as the registry's copies are
		ssd_method_f *fn;
		nvlist_t *inputs;
		const record *next;
	};
	record records[8];
	const record *head = nullptr;
	for (int i = 0; i < n && i < 8; i++) {
		records[i] = record{ strdup(method_name(i).c_str()), answer_nothing, nullptr,
			head };
		if (records[i].name == nullptr) {
			state.SkipWithError("out of memory");
			n = i;
			break;
		}
		head = &records[i];
	}
	void *priv = nullptr;
	nvlist_t *out = nullptr;
	// Opaque to the compiler, as the name a caller passes the library is:
	// a known constant would let it inline the comparison.
	const char *wanted = "method-0";
	for (auto _ : state) {
		benchmark::DoNotOptimize(head);
		benchmark::DoNotOptimize(wanted);
		int rc = SSDRC_PLUGIN_METH_NOT_FOUND;
		for (const record *r = head; r != nullptr; r = r->next)
			if (std::strcmp(r->name, wanted) == 0) {
				rc = r->fn(priv, r->inputs, &out);
				break;
			}
		benchmark::DoNotOptimize(rc);
	}
	for (int i = 0; i < n && i < 8; i++)
		std::free(records[i].name);
}

} // namespace

void register_host_pairs()
{
	add_pair("open_endurance_close", open_endurance_close_library, open_endurance_close_floor);
	add_pair("endurance_query", endurance_query_library, endurance_query_floor);
	for (int n : { 1, 8 })
		add_pair(
		    "dispatch_" + std::to_string(n),
		    [n](benchmark::State &s) { dispatch_library(s, n); },
		    [n](benchmark::State &s) { dispatch_floor(s, n); });
}

} // namespace ssd_bench
