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

// The dump's digits come from tables rather than snprintf: a --debug run of
// many drives formats every command block and page it moves.
constexpr char hex_upper[] = "0123456789ABCDEF";
constexpr char hex_lower[] = "0123456789abcdef";

// The longest line: "0x", 16 offset digits, a space, 16 "XX " groups, a
// space and 16 characters.
static_assert(2 + 2 * sizeof(size_t) + 1 + 3 * libssd::dump_bytes_per_line + 1 +
	libssd::dump_bytes_per_line < std::tuple_size_v<libssd::dump_line_buffer>);

// Writes "0x" and @offset in lower-case hex, at least eight digits.
char *put_offset(char *p, size_t offset)
{
	int digits = 8;
	while (digits < static_cast<int>(2 * sizeof offset) && (offset >> (4 * digits)) != 0)
		digits++;
	*p++ = '0';
	*p++ = 'x';
	for (int d = digits - 1; d >= 0; d--)
		*p++ = hex_lower[(offset >> (4 * d)) & 0xF];
	return p;
}

} // namespace

const char *libssd::format_dump_line(dump_line_buffer &buf, size_t offset,
    const unsigned char *bytes, size_t k)
{
	k = std::min(k, dump_bytes_per_line);
	char *p = put_offset(buf.data(), offset);
	*p++ = ' ';
	for (size_t i = 0; i < k; i++) {
		*p++ = hex_upper[bytes[i] >> 4];
		*p++ = hex_upper[bytes[i] & 0xF];
		*p++ = i == 7 ? '-' : ' ';
	}
	for (size_t i = k; i < dump_bytes_per_line; i++) {
		*p++ = ' ';
		*p++ = ' ';
		*p++ = ' ';
	}
	*p++ = ' ';
	for (size_t i = 0; i < k; i++)
		*p++ = std::isprint(bytes[i]) ? static_cast<char>(bytes[i]) : '.';
	*p = '\0';
	return buf.data();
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

	// The lines go straight to the traces' stream, standard output: printf
	// would parse "%s\n" again for every line. Holding the stream's lock
	// once for the whole dump spares a lock per line.
	const auto *bytes = static_cast<const unsigned char *>(buf);
	libssd::dump_line_buffer line;
	flockfile(stdout);
	for (size_t off = 0; off < len; off += libssd::dump_bytes_per_line) {
		size_t k = std::min(libssd::dump_bytes_per_line, len - off);
		(void)fputs_unlocked(libssd::format_dump_line(line, off, bytes + off, k), stdout);
		(void)putc_unlocked('\n', stdout);
	}
	funlockfile(stdout);
}

const char *ssd_errmsg(int code)
{
	if (code >= LSIRC_NO_MEMORY)
		return lsi_errmsg(code);
	if (code >= SSDRC_NO_MEMORY && code <= SSDRC_PLUGIN_METH_UNEXPECTED)
		return host_messages[static_cast<size_t>(code - SSDRC_NO_MEMORY)];
	return "unknown error";
}
