/* SPDX-License-Identifier: MIT */
/* Internal helpers shared by libssd's source files. */
#ifndef SSD_IMPL_H
#define SSD_IMPL_H

#include <array>
#include <cstddef>
#include <cstdlib>
#include <memory>

#include "libssd.h"
#include "libssd_lsi.h"

namespace libssd {

/* Owns a block from the C allocator for the length of one call. */
struct free_deleter {
	void operator()(void *p) const noexcept { std::free(p); }
};
template <typename T>
using c_ptr = std::unique_ptr<T, free_deleter>;

/* Hex dump: one line of up to 16 bytes, built in a 128-byte buffer. */
constexpr size_t dump_bytes_per_line = 16;
using dump_line_buffer = std::array<char, 128>;

/* Formats the line for the @k (1..16) bytes at @bytes, which lie at @offset
 * in the dumped buffer; returns the NUL-terminated line inside @buf. */
const char *format_dump_line(dump_line_buffer &buf, size_t offset, const unsigned char *bytes,
    size_t k);

} // namespace libssd

#endif /* SSD_IMPL_H */
