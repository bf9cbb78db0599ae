// SPDX-License-Identifier: MIT
// Recording hooks for a SCSI context.
#include "lsi_hooks.h"

#include <cstdio>

namespace lsi_hooks {

// Keeps one process-wide recording: trace() and dump() append to it as they are called, and
// clear() replaces it with an empty one.
recording &recorded()
{
	static recording r;
	return r;
}

void clear()
{
	recorded() = recording{};
}

void trace(const char *fmt, va_list ap)
{
	// Longer messages are cut to 511 characters plus the terminator.
	char text[512];
	std::vsnprintf(text, sizeof text, fmt, ap);
	recorded().events.push_back(std::string("trace ") + text);
}

std::string hex_of(const uint8_t *bytes, size_t len)
{
	std::string text;
	char hex[4];
	for (size_t i = 0; i < len; i++) {
		std::snprintf(hex, sizeof hex, " %02X", static_cast<unsigned>(bytes[i]));
		text += hex;
	}
	return text;
}

std::string hex_of(const std::vector<uint8_t> &bytes)
{
	return hex_of(bytes.data(), bytes.size());
}

void dump(const char *label, const void *buf, size_t len)
{
	std::string text = label != nullptr ? std::string("dump <") + label + ">" : "dump -";
	text += hex_of(static_cast<const uint8_t *>(buf), len);
	auto &r = recorded();
	r.events.push_back(text);
	// Keeps just the address; the bytes are already in the event text, so the buffer need not
	// outlive the call.
	r.dumped.push_back(buf);
	r.dumped_len.push_back(len);
}

} // namespace lsi_hooks
