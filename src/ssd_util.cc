// SPDX-License-Identifier: MIT
// The debug switch, the trace printer, the hex dumper and the host's messages.
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ssd_impl.h"

namespace {

// The debug switch, a boolean_t word. C callers may store any int in it,
// which C++ must not load as the enum, so the word is kept as raw bits.
// Another thread may set it while traces read it: a relaxed atomic word is
// one plain load or store, with no ordering asked of anything else.
static_assert(sizeof(boolean_t) == sizeof(unsigned int));
std::atomic<unsigned int> ssd_debug{ 0 };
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
static_assert(
    2 + 2 * sizeof(size_t) + 1 + 3 * libssd::dump_bytes_per_line + 1 + libssd::dump_bytes_per_line <
    std::tuple_size_v<libssd::dump_line_buffer>);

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

// The length of the well-formed UTF-8 sequence at @s (at most @n bytes
// available) when it is a printable character, or 0: overlong forms,
// surrogates, values above U+10FFFF and the C1 controls (U+0080-U+009F) are
// not. Bytes below 0x80 are the caller's to judge.
size_t printable_utf8_len(const unsigned char *s, size_t n)
{
	unsigned char lead = s[0];
	size_t more;
	unsigned char lo = 0x80, hi = 0xBF; // the range of the second byte
	if (lead >= 0xC2 && lead <= 0xDF) {
		more = 1;
		if (lead == 0xC2)
			lo = 0xA0; // U+0080-U+009F are the C1 controls
	} else if (lead >= 0xE0 && lead <= 0xEF) {
		more = 2;
		if (lead == 0xE0)
			lo = 0xA0;
		else if (lead == 0xED)
			hi = 0x9F;
	} else if (lead >= 0xF0 && lead <= 0xF4) {
		more = 3;
		if (lead == 0xF0)
			lo = 0x90;
		else if (lead == 0xF4)
			hi = 0x8F;
	} else {
		return 0;
	}
	if (n < more + 1 || s[1] < lo || s[1] > hi)
		return 0;
	for (size_t k = 2; k <= more; k++)
		if (s[k] < 0x80 || s[k] > 0xBF)
			return 0;
	return more + 1;
}

// Writes @len bytes of @text to standard output, the traces' stream, under
// one lock: control bytes (C0 but tab and newline, DEL, C1) and bytes that
// are no part of well-formed UTF-8 as "\xHH", everything else unchanged.
void put_escaped(const char *text, size_t len)
{
	const auto *s = reinterpret_cast<const unsigned char *>(text);
	flockfile(stdout);
	size_t run = 0; // start of the bytes not yet written
	for (size_t i = 0; i < len;) {
		unsigned char c = s[i];
		size_t ok = c >= 0x80 ? printable_utf8_len(s + i, len - i)
				      : (c >= 0x20 && c != 0x7F) || c == '\t' || c == '\n';
		if (ok != 0) {
			i += ok;
			continue;
		}
		(void)fwrite_unlocked(s + run, 1, i - run, stdout);
		const char escape[4] = { '\\', 'x', hex_lower[c >> 4], hex_lower[c & 0xF] };
		(void)fwrite_unlocked(escape, 1, sizeof escape, stdout);
		run = ++i;
	}
	(void)fwrite_unlocked(s + run, 1, len - run, stdout);
	funlockfile(stdout);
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
	// Traces carry what drives and callers report (vendor and product
	// strings, paths), so the line is formatted first and written with its
	// control bytes escaped. Most lines fit the stack buffer; a longer one
	// is formatted again into an allocation, and when that fails the part
	// that fits is written.
	char small[512];
	va_list again;
	va_copy(again, ap);
	int n = std::vsnprintf(small, sizeof small, fmt, ap);
	if (n < 0) {
		va_end(again);
		return;
	}
	const char *text = small;
	size_t len = static_cast<size_t>(n);
	char *big = nullptr;
	if (len >= sizeof small) {
		big = static_cast<char *>(std::malloc(len + 1));
		if (big != nullptr && std::vsnprintf(big, len + 1, fmt, again) == n)
			text = big;
		else
			len = sizeof small - 1;
	}
	va_end(again);
	put_escaped(text, len);
	std::free(big);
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
