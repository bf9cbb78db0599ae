// SPDX-License-Identifier: MIT
// Fuzzes libscsi's description of a completed command: any status, any
// sense bytes, any message room. The text stays in its buffer and is
// printable, a short buffer holds a prefix of the full text, and the sense
// key and additional sense shown are the bytes at their places in fixed or
// descriptor format (and none is shown that the data does not hold).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "status_text.h"

namespace {

bool contains(const char *text, const char *part)
{
	return std::strstr(text, part) != nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 3)
		return 0;
	const uint8_t opcode = data[0], status = data[1];
	const size_t room = data[2] != 0 ? data[2] : 1;
	size_t senselen = size - 3 < 252 ? size - 3 : 252;
	// Exact-size copies, so that ASan sees any read or write past them.
	auto *sense = static_cast<uint8_t *>(std::malloc(senselen ? senselen : 1));
	auto *small = static_cast<char *>(std::malloc(room));
	if (sense == nullptr || small == nullptr)
		std::abort();
	std::memcpy(sense, data + 3, senselen);

	char full[512];
	libscsi::describe_status(full, sizeof full, opcode, status, sense, senselen);
	libscsi::describe_status(small, room, opcode, status, sense, senselen);
	size_t full_len = std::strlen(full);
	if (full_len >= sizeof full - 1)
		std::abort(); // the longest description fits the handle's message
	if (std::memchr(small, '\0', room) == nullptr)
		std::abort();
	size_t small_len = std::strlen(small);
	if (small_len != (full_len < room - 1 ? full_len : room - 1) ||
	    std::strncmp(small, full, small_len) != 0)
		std::abort();
	for (size_t i = 0; i < full_len; i++)
		if (full[i] < 0x20 || full[i] > 0x7E)
			std::abort();

	char expected[128];
	std::snprintf(expected, sizeof expected, "command 0x%02x ended with status 0x%02x (",
	    static_cast<unsigned>(opcode), static_cast<unsigned>(status));
	if (std::strncmp(full, expected, std::strlen(expected)) != 0)
		std::abort();
	if (senselen > 0) {
		const uint8_t code = sense[0] & 0x7F;
		const bool fixed = code == 0x70 || code == 0x71;
		const bool descriptor = code == 0x72 || code == 0x73;
		if (!fixed && !descriptor) {
			std::snprintf(expected, sizeof expected,
			    ", sense data with response code 0x%02x", static_cast<unsigned>(code));
			if (!contains(full, expected))
				std::abort();
		}
		if ((fixed && senselen >= 3) || (descriptor && senselen >= 2)) {
			std::snprintf(expected, sizeof expected, ", sense key 0x%x (",
			    static_cast<unsigned>(sense[fixed ? 2 : 1] & 0x0F));
			if (!contains(full, expected))
				std::abort();
		}
		// Fixed format's byte 7 counts the bytes that follow it.
		size_t valid = senselen;
		if (fixed && senselen > 7 && senselen > 8u + sense[7])
			valid = 8u + sense[7];
		if ((fixed && valid >= 14) || (descriptor && senselen >= 4)) {
			std::snprintf(expected, sizeof expected, ", additional sense 0x%02x/0x%02x",
			    static_cast<unsigned>(sense[fixed ? 12 : 2]),
			    static_cast<unsigned>(sense[fixed ? 13 : 3]));
			if (!contains(full, expected))
				std::abort();
		} else if (contains(full, "additional sense")) {
			std::abort();
		}
	}
	std::free(small);
	std::free(sense);
	return 0;
}
