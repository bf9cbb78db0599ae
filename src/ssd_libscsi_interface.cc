// SPDX-License-Identifier: MIT
// The SCSI interface layer: a plug-in's SCSI context, command execution,
// LOG SENSE and log-page retrieval, and the layer's messages.
#include <array>

#include "ssd_impl.h"

namespace {

constexpr std::array<const char *, 5> lsi_messages = {
	"memory allocation failure",
	"initialization of libscsi failed",
	"failed opening libscsi target",
	"error issuing libscsi command",
	"data returned from device differed from expectations",
};

} // namespace

const char *lsi_errmsg(int code)
{
	if (code >= LSIRC_NO_MEMORY && code <= LSIRC_VALIDATION_FAILED)
		return lsi_messages[static_cast<size_t>(code - LSIRC_NO_MEMORY)];
	return "unknown error";
}
