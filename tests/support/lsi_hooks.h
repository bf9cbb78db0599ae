// SPDX-License-Identifier: MIT
// Recording trace and dump hooks for a SCSI context: each call becomes one
// event, "trace TEXT" or "dump <LABEL> HEX" ("dump - HEX" without a label).
#ifndef SSD_TEST_LSI_HOOKS_H
#define SSD_TEST_LSI_HOOKS_H

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

namespace lsi_hooks {

struct recording {
	std::vector<std::string> events;
	std::vector<const void *> dumped; // the buffer address of each dump
	std::vector<size_t> dumped_len;	  // and its length
};

recording &recorded();
void clear();

void trace(const char *fmt, va_list ap) __attribute__((format(printf, 1, 0)));
void dump(const char *label, const void *buf, size_t len);

// " XX" for each byte, as the dump events show them.
std::string hex_of(const std::vector<uint8_t> &bytes);

} // namespace lsi_hooks

#endif
