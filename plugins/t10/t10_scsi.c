/* SPDX-License-Identifier: MIT */
/* The generic plug-in's SCSI commands: LOG SENSE through the layer, pages checked as the layer checks them. */
#include "t10_scsi.h"

#include <stdlib.h>

#include "libssd.h"
#include "t10_log.h"

/* LOG SENSE and the sense key of a refused command. */
#define T10_LOG_SENSE		0x4D
#define T10_LOG_SENSE_CDB_LEN	10
#define T10_LOG_BUFFER_LEN	0xFFFB
#define T10_SENSE_ILLEGAL_REQUEST 0x5

/*
 * t10_issue_log_sense() - LOG SENSE one page (current cumulative values)
 * into @buf, telling a drive that refuses the page apart from a failure.
 * @lsi: an open context.
 * @page: the page code.
 * @buf, @buflen: the data buffer.
 * @lenp: receives the transferred length on success.
 *
 * Return: 0; SSDRC_NOT_SUPPORTED when the drive ends the command with
 * CHECK CONDITION and ILLEGAL REQUEST sense (it has no such page, or no log
 * pages at all); LSIRC_NO_MEMORY; or LSIRC_COMMAND_FAILED for any other
 * ending, a transport failure included.
 */
static int t10_issue_log_sense(lsi_data_t *lsi, uint8_t page, uint8_t *buf, size_t buflen,
    size_t *lenp)
{
	libscsi_action_t *ap = libscsi_action_alloc(lsi->lsid_hdl, T10_LOG_SENSE,
	    LIBSCSI_AF_READ | LIBSCSI_AF_SILENT | LIBSCSI_AF_RQSENSE, buf, buflen);
	if (ap == NULL)
		return LSIRC_NO_MEMORY;
	uint8_t *cdb = libscsi_action_get_cdb(ap);
	cdb[2] = (uint8_t)((SPC3_LOG_PC_CUR_CUMULATIVE << 6) | (page & 0x3F));
	cdb[7] = (uint8_t)(buflen >> 8);
	cdb[8] = (uint8_t)buflen;
	ssd_dprintf("%s: requesting page_code=0x%x, page_control=%u\n", "t10_issue_log_sense",
	    (unsigned)page, (unsigned)SPC3_LOG_PC_CUR_CUMULATIVE);
	ssd_dprintf("%s: cdb\n", "t10_issue_log_sense");
	ssd_dump(NULL, cdb, T10_LOG_SENSE_CDB_LEN);

	int rc = lsi_issue_command(lsi, ap, (caddr_t)buf, buflen, lenp, B_FALSE, NULL, NULL);
	if (rc == LSIRC_COMMAND_FAILED &&
	    libscsi_action_get_status(ap) == SAM4_STATUS_CHECK_CONDITION) {
		uint8_t *sense = NULL;
		size_t senselen = 0;
		if (libscsi_action_get_sense(ap, &sense, NULL, &senselen) == 0 &&
		    t10_sense_key(sense, senselen) == T10_SENSE_ILLEGAL_REQUEST)
			rc = SSDRC_NOT_SUPPORTED;
	}
	libscsi_action_free(ap);
	return rc;
}

/*
 * Whether the @got bytes of @buf are page @page exactly as its header
 * announces it; traced as the layer traces its own check.
 */
static int t10_page_whole(const uint8_t *buf, size_t got, uint8_t page, int trace)
{
	size_t want = T10_LOG_HEADER_LEN + ((size_t)buf[2] << 8 | buf[3]);
	if ((buf[0] & 0x3F) != page) {
		if (trace)
			ssd_dprintf("%s: %s: expected=0x%x, received=0x%x\n", "t10_fetch_page",
			    "logpage code mismatch", (unsigned)page, (unsigned)(buf[0] & 0x3F));
		return 0;
	}
	if (got != want) {
		if (trace)
			ssd_dprintf("%s: %s: expected=%u, received=%u\n", "t10_fetch_page",
			    "logpage length mismatch", (unsigned)want, (unsigned)got);
		return 0;
	}
	return 1;
}

int t10_fetch_page(lsi_data_t *lsi, uint8_t page, uint8_t **bufp, size_t *lenp)
{
	uint8_t *buf = calloc(1, T10_LOG_BUFFER_LEN);
	size_t got = 0;

	if (buf == NULL)
		return LSIRC_NO_MEMORY;
	int rc = t10_issue_log_sense(lsi, page, buf, T10_LOG_BUFFER_LEN, &got);
	if (rc == 0 && got == T10_LOG_BUFFER_LEN && (buf[0] & 0x3F) == page &&
	    !t10_page_whole(buf, got, page, 0)) {
		ssd_dprintf("%s: page 0x%x: the whole allocation was reported transferred; "
		    "fetching its header, then the length it announces\n", "t10_fetch_page",
		    (unsigned)page);
		rc = t10_issue_log_sense(lsi, page, buf, T10_LOG_HEADER_LEN, &got);
		size_t want = T10_LOG_HEADER_LEN + ((size_t)buf[2] << 8 | buf[3]);
		if (rc == 0 && got == T10_LOG_HEADER_LEN && (buf[0] & 0x3F) == page &&
		    want <= T10_LOG_BUFFER_LEN)
			rc = t10_issue_log_sense(lsi, page, buf, want, &got);
	}
	if (rc == 0 && !t10_page_whole(buf, got, page, 1))
		rc = LSIRC_VALIDATION_FAILED;
	if (rc != 0) {
		free(buf);
		return rc;
	}
	ssd_dprintf("\n%s: Log sense page 0x%x:\n", "t10_fetch_page", (unsigned)page);
	ssd_dump("header:", buf, T10_LOG_HEADER_LEN);
	ssd_dump("data:", buf + T10_LOG_HEADER_LEN, got - T10_LOG_HEADER_LEN);
	*bufp = buf;
	*lenp = got - T10_LOG_HEADER_LEN;
	return 0;
}

enum t10_probe t10_probe_scsi(lsi_data_t *lsi, int *errp)
{
	uint8_t *buf = NULL;
	size_t len = 0;
	int rc = t10_fetch_page(lsi, T10_PAGE_SUPPORTED, &buf, &len);

	if (rc == SSDRC_NOT_SUPPORTED)
		return T10_PROBE_NOT_SERVED;
	if (rc != 0) {
		*errp = rc;
		return T10_PROBE_ERROR;
	}
	int listed = t10_lists_page(buf + T10_LOG_HEADER_LEN, len, T10_PAGE_SSD_MEDIA);
	free(buf);
	return listed ? T10_PROBE_FOUND : T10_PROBE_NOT_SERVED;
}
