/* SPDX-License-Identifier: MIT */
/*
 * The generic plug-in's SCSI commands: LOG SENSE through the layer, each page
 * checked as the layer checks the pages it fetches.
 */
#include "t10_scsi.h"

#include <stdlib.h>

#include "libssd.h"
#include "t10_ata.h"
#include "t10_log.h"
#include "t10_trace.h"

#define T10_LOG_SENSE		0x4D
#define T10_LOG_SENSE_CDB_LEN	10
#define T10_LOG_BUFFER_LEN	0xFFFB
#define T10_LOG_HEADER_LEN	4	/* page code, subpage, page length */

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
	t10_trace(lsi, "%s: requesting page_code=0x%x, page_control=%u\n", "t10_issue_log_sense",
	    (unsigned)page, (unsigned)SPC3_LOG_PC_CUR_CUMULATIVE);
	t10_trace(lsi, "%s: cdb\n", "t10_issue_log_sense");
	t10_dump(lsi, NULL, cdb, T10_LOG_SENSE_CDB_LEN);

	int rc = lsi_issue_command(lsi, ap, (caddr_t)buf, buflen, lenp, B_FALSE, NULL, NULL);
	if (rc == LSIRC_COMMAND_FAILED &&
	    libscsi_action_get_status(ap) == SAM4_STATUS_CHECK_CONDITION) {
		uint8_t *sense = NULL;
		size_t senselen = 0;
		struct t10_ata_sense s;
		if (libscsi_action_get_sense(ap, &sense, NULL, &senselen) == 0 &&
		    t10_ata_decode_sense(sense, senselen, &s) == 0 &&
		    s.key == T10_KEY_ILLEGAL_REQUEST)
			rc = SSDRC_NOT_SUPPORTED;
	}
	libscsi_action_free(ap);
	return rc;
}

/* The length of the page in @buf as its header announces it, header included. */
static size_t t10_announced(const uint8_t *buf)
{
	return T10_LOG_HEADER_LEN + ((size_t)buf[2] << 8 | buf[3]);
}

/*
 * t10_fetch_page() - LOG SENSE of @page (current cumulative values) into a
 * new buffer, checked as the layer checks a page: the code asked for, and
 * exactly the length its header announces.
 * @lsi: an open context.
 * @page: the page code.
 * @bufp: receives the buffer (the header, then the parameters), which the
 *        caller frees.
 * @lenp: receives the page length from the header.
 *
 * A transport that reports no residual (a MegaRAID controller's
 * pass-through, many USB bridges) hands back every page as the whole
 * 65,531-byte allocation. When a page of the right code fails the length
 * test that way, it is fetched again in two steps, its 4-byte header, then
 * exactly the length the header announces, and that answer is checked
 * exactly; a transport that reports its residual never sees the extra
 * commands.
 *
 * Return: 0; SSDRC_NOT_SUPPORTED when the drive refuses the page (CHECK
 * CONDITION, ILLEGAL REQUEST); LSIRC_VALIDATION_FAILED for another code or
 * length; LSIRC_NO_MEMORY; or LSIRC_COMMAND_FAILED. Nothing is stored on
 * failure.
 */
static int t10_fetch_page(lsi_data_t *lsi, uint8_t page, uint8_t **bufp, size_t *lenp)
{
	uint8_t *buf = calloc(1, T10_LOG_BUFFER_LEN);
	size_t got = 0;

	if (buf == NULL)
		return LSIRC_NO_MEMORY;
	int rc = t10_issue_log_sense(lsi, page, buf, T10_LOG_BUFFER_LEN, &got);
	if (rc == 0 && got == T10_LOG_BUFFER_LEN && (buf[0] & 0x3F) == page &&
	    got != t10_announced(buf)) {
		t10_trace(lsi, "%s: page 0x%x: the whole allocation was reported transferred; "
		    "fetching its header, then the length it announces\n", "t10_fetch_page",
		    (unsigned)page);
		rc = t10_issue_log_sense(lsi, page, buf, T10_LOG_HEADER_LEN, &got);
		size_t want = t10_announced(buf);
		if (rc == 0 && got == T10_LOG_HEADER_LEN && (buf[0] & 0x3F) == page &&
		    want <= T10_LOG_BUFFER_LEN)
			rc = t10_issue_log_sense(lsi, page, buf, want, &got);
	}
	/* Traced as the layer traces its own check. */
	if (rc == 0 && (buf[0] & 0x3F) != page) {
		t10_trace(lsi, "%s: %s: expected=0x%x, received=0x%x\n", "t10_fetch_page",
		    "logpage code mismatch", (unsigned)page, (unsigned)(buf[0] & 0x3F));
		rc = LSIRC_VALIDATION_FAILED;
	} else if (rc == 0 && got != t10_announced(buf)) {
		t10_trace(lsi, "%s: %s: expected=%u, received=%u\n", "t10_fetch_page",
		    "logpage length mismatch", (unsigned)t10_announced(buf), (unsigned)got);
		rc = LSIRC_VALIDATION_FAILED;
	}
	if (rc != 0) {
		free(buf);
		return rc;
	}
	t10_trace(lsi, "\n%s: Log sense page 0x%x:\n", "t10_fetch_page", (unsigned)page);
	t10_dump(lsi, "header:", buf, T10_LOG_HEADER_LEN);
	t10_dump(lsi, "data:", buf + T10_LOG_HEADER_LEN, got - T10_LOG_HEADER_LEN);
	*bufp = buf;
	*lenp = got - T10_LOG_HEADER_LEN;
	return 0;
}

int t10_scsi_probe(lsi_data_t *lsi)
{
	uint8_t *buf = NULL;
	size_t len = 0;
	int rc = t10_fetch_page(lsi, T10_PAGE_SUPPORTED, &buf, &len);
	if (rc != 0)
		return rc;
	int listed = t10_lists_page(buf + T10_LOG_HEADER_LEN, len, T10_PAGE_SSD_MEDIA);
	free(buf);
	return listed ? 0 : SSDRC_NOT_SUPPORTED;
}

int t10_scsi_fetch_percent(lsi_data_t *lsi, int *percent)
{
	uint8_t *page = NULL;
	size_t len = 0;
	int value = 0;
	int rc = t10_fetch_page(lsi, T10_PAGE_SSD_MEDIA, &page, &len);
	/* The drive listed the page at open: refusing it now is a failure. */
	if (rc == SSDRC_NOT_SUPPORTED)
		return LSIRC_COMMAND_FAILED;
	if (rc != 0)
		return rc;
	enum t10_walk_result r = t10_percent_used(page + T10_LOG_HEADER_LEN, len, &value);
	free(page);
	if (r == T10_MISSING)
		return SSDRC_NOT_SUPPORTED;
	if (r == T10_MALFORMED)
		return LSIRC_VALIDATION_FAILED;
	*percent = value;
	return 0;
}
