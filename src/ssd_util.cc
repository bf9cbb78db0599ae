// SPDX-License-Identifier: MIT
// The debug switch, the trace printer, the hex dumper and the host's messages.
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "ssd_impl.h"

namespace {

// The debug switch, a boolean_t word. C callers may store any int in it,
// which C++ must not load as the enum, so the word is kept as raw bits.
// Another thread may set it while traces read it: a relaxed atomic word is
// one plain load or store, with no ordering asked of anything else.
static_assert(sizeof(boolean_t) == sizeof(unsigned int));
std::atomic<unsigned int> ssd_debug{0};
static_assert(std::atomic<unsigned int>::is_always_lock_free);

bool debug_on()
{
	return ssd_debug.load(std::memory_order_relaxed) != 0;
}

constexpr std::array<const char *, 7> host_messages = {
	"memory allocation failure",
	"device is not supported",
	"error opening SSD plugin library",
	"error calling ssd_initialize routine within plugin",
	"error calling ssd_finalize routine within plugin",
	"could not find plugin method to service SSD request",
	"plugin method encountered unexpected result",
};

// One dump line, built in a fixed buffer. "room" counts the bytes not yet
// written, the terminating NUL's included, so writes never leave the buffer.
class dump_line {
public:
	dump_line(libssd::dump_line_buffer &buf, size_t offset) : buf_(buf)
	{
		int n = std::snprintf(buf_.data(), buf_.size(), "0x%08zx ", offset);
		advance(n);
	}

	void hex(unsigned char byte)
	{
		advance(std::snprintf(buf_.data() + pos_, room_, "%02X", static_cast<unsigned>(byte)));
	}

	void put(char c)
	{
		if (room_ < 2)
			return;
		buf_[pos_++] = c;
		room_--;
	}

	const char *finish()
	{
		buf_[pos_] = '\0';
		return buf_.data();
	}

private:
	// snprintf reports what it would have written; count only what it did.
	void advance(int n)
	{
		if (n <= 0)
			return;
		size_t written = std::min(static_cast<size_t>(n), room_ - 1);
		pos_ += written;
		room_ -= written;
	}

	libssd::dump_line_buffer &buf_;
	size_t pos_ = 0;
	size_t room_ = std::tuple_size_v<libssd::dump_line_buffer>;
};

} // namespace

const char *libssd::format_dump_line(dump_line_buffer &buf, size_t offset,
    const unsigned char *bytes, size_t k)
{
	dump_line line(buf, offset);
	for (size_t i = 0; i < k; i++) {
		line.hex(bytes[i]);
		line.put(i == 7 ? '-' : ' ');
	}
	for (size_t i = k; i < dump_bytes_per_line; i++) {
		line.put(' ');
		line.put(' ');
		line.put(' ');
	}
	line.put(' ');
	for (size_t i = 0; i < k; i++)
		line.put(std::isprint(bytes[i]) ? static_cast<char>(bytes[i]) : '.');
	return line.finish();
}

void ssd_set_debug(boolean_t value)
{
	unsigned int raw;
	std::memcpy(&raw, &value, sizeof raw);
	ssd_debug.store(raw, std::memory_order_relaxed);
}

boolean_t ssd_get_debug(void)
{
	return std::bit_cast<boolean_t>(ssd_debug.load(std::memory_order_relaxed));
}

void ssd_dprintf(const char *fmt, ...)
{
	if (!debug_on())
		return;
	va_list ap;
	va_start(ap, fmt);
	ssd_dprintf_impl(fmt, ap);
	va_end(ap);
}

void ssd_dprintf_impl(const char *fmt, va_list ap)
{
	if (!debug_on())
		return;
	(void)std::vprintf(fmt, ap);
}

void ssd_dump(const char *label, const void *buf, size_t len)
{
	if (!debug_on())
		return;
	if (label != nullptr)
		ssd_dprintf("%s\n", label);

	const auto *bytes = static_cast<const unsigned char *>(buf);
	libssd::dump_line_buffer line;
	for (size_t off = 0; off < len; off += libssd::dump_bytes_per_line) {
		size_t k = std::min(libssd::dump_bytes_per_line, len - off);
		ssd_dprintf("%s\n", libssd::format_dump_line(line, off, bytes + off, k));
	}
}

const char *ssd_errmsg(int code)
{
	if (code >= LSIRC_NO_MEMORY)
		return lsi_errmsg(code);
	if (code >= SSDRC_NO_MEMORY && code <= SSDRC_PLUGIN_METH_UNEXPECTED)
		return host_messages[static_cast<size_t>(code - SSDRC_NO_MEMORY)];
	return "unknown error";
}
