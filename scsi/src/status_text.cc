// SPDX-License-Identifier: MIT
// How a command that completed ended, in words: its status and what its sense
// data says, named as libsgutils2 names them.
#include "status_text.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string_view>

#include <scsi/sg_lib.h>

#include "scsi_reply.h"

namespace {

// The name libsgutils2 gives an additional sense code and qualifier, without
// its "Additional sense: " prefix; null for the codes it does not name
// (vendor-specific and unassigned ones), whose numbers say all there is.
const char *asc_name(int asc, int ascq, char *buf, size_t size)
{
	constexpr std::string_view prefix = "Additional sense: ";
	sg_get_asc_ascq_str(asc, ascq, static_cast<int>(size), buf);
	std::string_view text(buf);
	if (!text.starts_with(prefix) || text.size() == prefix.size())
		return nullptr;
	return buf + prefix.size();
}

// Appends a formatted text at *@len in @out (of @size bytes), cut to fit.
__attribute__((format(printf, 4, 5))) void append(char *out, size_t size, size_t *len,
    const char *fmt, ...)
{
	if (*len + 1 >= size)
		return;
	va_list ap;
	va_start(ap, fmt);
	int n = std::vsnprintf(out + *len, size - *len, fmt, ap);
	va_end(ap);
	if (n > 0)
		*len = std::min(*len + static_cast<size_t>(n), size - 1);
}

// Appends what the sense data says: the sense key, and the additional sense
// code and qualifier when the data is long enough to hold them.
void describe_sense(char *out, size_t size, size_t *len, const uint8_t *sense, size_t senselen)
{
	if (senselen == 0)
		return;
	// Bit 7 of a fixed-format response code is the VALID bit of the
	// information field, not part of the code.
	uint8_t code = sense[0] & 0x7F;
	bool fixed = code == 0x70 || code == 0x71;
	if (!fixed && code != 0x72 && code != 0x73)
		return append(out, size, len, ", sense data with response code 0x%02x",
		    static_cast<unsigned>(code));
	if (senselen < (fixed ? 3u : 2u))
		return append(out, size, len, ", sense data too short (%zu bytes)", senselen);
	struct sg_scsi_sense_hdr hdr;
	if (!sg_scsi_normalize_sense(sense, static_cast<int>(senselen), &hdr))
		return append(out, size, len, ", sense data with response code 0x%02x",
		    static_cast<unsigned>(code));
	char text[128];
	sg_get_sense_key_str(hdr.sense_key, sizeof text, text);
	append(out, size, len, ", sense key 0x%x (%s)", static_cast<unsigned>(hdr.sense_key), text);
	// The code and qualifier (fixed format: bytes 12 and 13) are there only
	// when the data's own count reaches them.
	if (libscsi::sense_length(sense, senselen) < (fixed ? 14u : 4u))
		return;
	append(out, size, len, ", additional sense 0x%02x/0x%02x", static_cast<unsigned>(hdr.asc),
	    static_cast<unsigned>(hdr.ascq));
	if (const char *name = asc_name(hdr.asc, hdr.ascq, text, sizeof text))
		append(out, size, len, " (%s)", name);
}

} // namespace

void libscsi::describe_status(char *out, size_t size, uint8_t opcode, uint8_t status,
    const uint8_t *sense, size_t senselen)
{
	if (size == 0)
		return;
	out[0] = '\0';
	char name[64];
	sg_get_scsi_status_str(status, sizeof name, name);
	size_t len = 0;
	append(out, size, &len, "command 0x%02x ended with status 0x%02x (%s)",
	    static_cast<unsigned>(opcode), static_cast<unsigned>(status), name);
	describe_sense(out, size, &len, sense, senselen);
}
