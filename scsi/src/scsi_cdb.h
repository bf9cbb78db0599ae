/* SPDX-License-Identifier: MIT */
/*
 * The length of a command block by its operation code, as libscsi sizes the
 * block of every action; header-only, so that the scripted libscsi stand-in
 * of the tests sizes its blocks by the same rule.
 */
#ifndef LIBSCSI_SCSI_CDB_H
#define LIBSCSI_SCSI_CDB_H

#include <cstddef>
#include <cstdint>

namespace libscsi {

/* The command block length that the operation code's group fixes; 0 for
 * group 3, which is reserved (and holds the variable-length commands). */
constexpr size_t cdb_length(uint8_t opcode)
{
	switch (opcode >> 5) {
	case 0:
		return 6;
	case 1:
	case 2:
	case 6:
	case 7:
		return 10;
	case 4:
		return 16;
	case 5:
		return 12;
	default:
		return 0;
	}
}

} // namespace libscsi

#endif
