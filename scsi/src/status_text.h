/* SPDX-License-Identifier: MIT */
/* The texts of a command's status and sense data, for the handle's message. */
#ifndef LIBSCSI_STATUS_TEXT_H
#define LIBSCSI_STATUS_TEXT_H

#include <cstddef>
#include <cstdint>

namespace libscsi {

/*
 * Writes into @out (@size bytes, NUL-terminated, cut to fit) how a command
 * with operation code @opcode that completed with @status ended, naming the
 * status, and the sense key and additional sense of @senselen bytes of
 * @sense, as libsgutils2 names them.
 */
void describe_status(char *out, size_t size, uint8_t opcode, uint8_t status, const uint8_t *sense,
    size_t senselen);

} // namespace libscsi

#endif
