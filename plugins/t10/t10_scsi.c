/* SPDX-License-Identifier: MIT */
/*
 * The generic plug-in's SCSI commands: LOG SENSE through the layer, each page
 * checked as the layer checks the pages it fetches.
 */
#include "t10_scsi.h"

#include <stdlib.h>
#include <string.h>

#include "libssd.h"
#include "t10_sense.h"
#include "t10_log.h"
#include "t10_trace.h"

#define T10_LOG_SENSE	      0x4D
#define T10_LOG_SENSE_CDB_LEN 10
#define T10_INQUIRY	      0x12
#define T10_INQUIRY_CDB_LEN   6
#define T10_INQUIRY_LEN	      36   /* standard data up to the product revision */
#define T10_VPD_NVME_IDENTITY 0xC0 /* the NVMe translation's model and firmware */
#define T10_VPD_NVME_LEN      52

/*
 * t10_scsi_issue() - one data-in command through the layer, telling a
 * drive that refuses it apart from a failure.
 * @lsi: an open context.
 * @cdb, @cdblen: the command block; its first byte is the operation code.
 * @buf, @buflen: the data buffer.
 * @lenp: receives the transferred length on success.
 * @fn: the caller's name, for the trace of the command block.
 *
 * Return: 0; SSDRC_NOT_SUPPORTED when the drive ends the command with
 * CHECK CONDITION and ILLEGAL REQUEST sense (it has no such page, or no log
 * pages at all); LSIRC_NO_MEMORY; or LSIRC_COMMAND_FAILED for any other
 * ending, a transport failure included.
 */
static int t10_scsi_issue(lsi_data_t *lsi, const uint8_t *cdb, size_t cdblen, uint8_t *buf,
    size_t buflen, size_t *lenp, const char *fn)
{
	libscsi_action_t *ap = libscsi_action_alloc(lsi->lsid_hdl, cdb[0],
	    LIBSCSI_AF_READ | LIBSCSI_AF_SILENT | LIBSCSI_AF_RQSENSE, buf, buflen);
	if (ap == NULL)
		return LSIRC_NO_MEMORY;
	uint8_t *acdb = libscsi_action_get_cdb(ap);
	memcpy(acdb + 1, cdb + 1, cdblen - 1);
	t10_trace(lsi, "%s: cdb\n", fn);
	t10_dump(lsi, NULL, acdb, cdblen);

	int rc = lsi_issue_command(lsi, ap, (caddr_t)buf, buflen, lenp, B_FALSE, NULL, NULL);
	if (rc == LSIRC_COMMAND_FAILED &&
	    libscsi_action_get_status(ap) == SAM4_STATUS_CHECK_CONDITION) {
		uint8_t *sense = NULL;
		size_t senselen = 0;
		struct t10_sense s;
		if (libscsi_action_get_sense(ap, &sense, NULL, &senselen) == 0 &&
		    t10_sense_decode(sense, senselen, &s) == 0 &&
		    s.key == T10_SENSE_KEY_ILLEGAL_REQUEST)
			rc = SSDRC_NOT_SUPPORTED;
	}
	libscsi_action_free(ap);
	return rc;
}

/* LOG SENSE of one page (current cumulative values) into @buf; as t10_scsi_issue(). */
static int t10_issue_log_sense(lsi_data_t *lsi, uint8_t page, uint8_t *buf, size_t buflen,
    size_t *lenp)
{
	const uint8_t cdb[T10_LOG_SENSE_CDB_LEN] = { T10_LOG_SENSE, 0,
		(uint8_t)((SPC3_LOG_PC_CUR_CUMULATIVE << 6) | (page & 0x3F)), 0, 0, 0, 0,
		(uint8_t)(buflen >> 8), (uint8_t)buflen, 0 };
	t10_trace(lsi, "%s: requesting page_code=0x%x, page_control=%u\n", "t10_issue_log_sense",
	    (unsigned)page, (unsigned)SPC3_LOG_PC_CUR_CUMULATIVE);
	return t10_scsi_issue(lsi, cdb, sizeof cdb, buf, buflen, lenp, "t10_issue_log_sense");
}

/* The length of the page in @buf as its header announces it, header included. */
static size_t t10_announced(const uint8_t *buf)
{
	return LSI_LOG_HEADER_LEN + lsi_log_page_length((const lsi_log_header_t *)buf);
}

/* The page code of the page in @buf. */
static unsigned t10_page_code(const uint8_t *buf)
{
	return lsi_log_page_code((const lsi_log_header_t *)buf);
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
	uint8_t *buf = calloc(1, LSI_LOG_BUFFER_LEN);
	size_t got = 0;

	if (buf == NULL)
		return LSIRC_NO_MEMORY;
	int rc = t10_issue_log_sense(lsi, page, buf, LSI_LOG_BUFFER_LEN, &got);
	if (rc == 0 && got == LSI_LOG_BUFFER_LEN && t10_page_code(buf) == page &&
	    got != t10_announced(buf)) {
		t10_trace(lsi,
		    "%s: page 0x%x: the whole allocation was reported transferred; "
		    "fetching its header, then the length it announces\n",
		    "t10_fetch_page", (unsigned)page);
		rc = t10_issue_log_sense(lsi, page, buf, LSI_LOG_HEADER_LEN, &got);
		size_t want = t10_announced(buf);
		if (rc == 0 && got == LSI_LOG_HEADER_LEN && t10_page_code(buf) == page &&
		    want <= LSI_LOG_BUFFER_LEN)
			rc = t10_issue_log_sense(lsi, page, buf, want, &got);
	}
	/* Traced as the layer traces its own check. */
	if (rc == 0 && t10_page_code(buf) != page) {
		t10_trace(lsi, "%s: %s: expected=0x%x, received=0x%x\n", "t10_fetch_page",
		    "logpage code mismatch", (unsigned)page, t10_page_code(buf));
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
	t10_dump(lsi, "header:", buf, LSI_LOG_HEADER_LEN);
	t10_dump(lsi, "data:", buf + LSI_LOG_HEADER_LEN, got - LSI_LOG_HEADER_LEN);
	*bufp = buf;
	*lenp = got - LSI_LOG_HEADER_LEN;
	return 0;
}

int t10_scsi_probe(lsi_data_t *lsi)
{
	uint8_t *buf = NULL;
	size_t len = 0;
	int rc = t10_fetch_page(lsi, T10_PAGE_SUPPORTED, &buf, &len);
	if (rc != 0)
		return rc;
	int listed = t10_lists_page(buf + LSI_LOG_HEADER_LEN, len, T10_PAGE_SSD_MEDIA);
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
	enum t10_walk_result r = t10_percent_used(page + LSI_LOG_HEADER_LEN, len, &value);
	free(page);
	if (r == T10_MISSING)
		return SSDRC_NOT_SUPPORTED;
	if (r == T10_MALFORMED)
		return LSIRC_VALIDATION_FAILED;
	*percent = value;
	return 0;
}

/* @len bytes of @field into @out (of @outlen), leading and trailing spaces and NULs cut. */
static void trimmed(char *out, size_t outlen, const uint8_t *field, size_t len)
{
	while (len > 0 && (field[0] == ' ' || field[0] == '\0')) {
		field++;
		len--;
	}
	while (len > 0 && (field[len - 1] == ' ' || field[len - 1] == '\0'))
		len--;
	if (len >= outlen)
		len = outlen - 1;
	memcpy(out, field, len);
	out[len] = '\0';
	/* A NUL inside would end the string early: shown as "?" instead. */
	for (size_t i = 0; i < len; i++)
		if (out[i] == '\0')
			out[i] = '?';
}

/* Bytes @at..@at+@n of @len bytes at @p, or fewer (none) past the end. */
static size_t field_len(size_t len, size_t at, size_t n)
{
	return len <= at ? 0 : len - at < n ? len - at : n;
}

void t10_scsi_identity(const uint8_t *inq, size_t len, struct t10_scsi_id *id)
{
	memset(id, 0, sizeof *id);
	trimmed(id->vendor, sizeof id->vendor, inq + 8, field_len(len, 8, 8));
	trimmed(id->product, sizeof id->product, inq + 16, field_len(len, 16, 16));
	trimmed(id->revision, sizeof id->revision, inq + 32, field_len(len, 32, 4));
	memcpy(id->model, id->product, sizeof id->product);
	memcpy(id->firmware, id->revision, sizeof id->revision);
	id->nvme = strcmp(id->vendor, "NVMe") == 0;
}

int t10_scsi_nvme_identity(const uint8_t *vpd, size_t len, struct t10_scsi_id *id)
{
	if (len < T10_VPD_NVME_LEN || vpd[1] != T10_VPD_NVME_IDENTITY)
		return -1;
	trimmed(id->model, sizeof id->model, vpd + 4, 40);
	trimmed(id->firmware, sizeof id->firmware, vpd + 44, 8);
	return 0;
}

int t10_scsi_identify(lsi_data_t *lsi, struct t10_scsi_id *id)
{
	uint8_t buf[T10_VPD_NVME_LEN] = { 0 };
	uint8_t cdb[T10_INQUIRY_CDB_LEN] = { T10_INQUIRY, 0, 0, 0, T10_INQUIRY_LEN, 0 };
	size_t got = 0;
	int rc = t10_scsi_issue(lsi, cdb, sizeof cdb, buf, T10_INQUIRY_LEN, &got,
	    "t10_scsi_identify");
	/* Every drive answers the standard INQUIRY: a refusal is a failure. */
	if (rc == SSDRC_NOT_SUPPORTED)
		rc = LSIRC_COMMAND_FAILED;
	if (rc != 0)
		return rc;
	if (got < T10_INQUIRY_LEN) {
		t10_trace(lsi, "%s: INQUIRY returned %u of %u bytes\n", "t10_scsi_identify",
		    (unsigned)got, (unsigned)T10_INQUIRY_LEN);
		return LSIRC_VALIDATION_FAILED;
	}
	struct t10_scsi_id found;
	t10_scsi_identity(buf, got, &found);
	if (found.nvme) {
		cdb[1] = 0x01; /* EVPD */
		cdb[2] = T10_VPD_NVME_IDENTITY;
		cdb[4] = T10_VPD_NVME_LEN;
		memset(buf, 0, sizeof buf);
		rc = t10_scsi_issue(lsi, cdb, sizeof cdb, buf, sizeof buf, &got,
		    "t10_scsi_identify");
		if (rc != 0 && rc != SSDRC_NOT_SUPPORTED)
			return rc;
		if (rc != 0 || t10_scsi_nvme_identity(buf, got, &found) != 0)
			t10_trace(lsi,
			    "%s: no NVMe identity page 0xc0: the model and firmware "
			    "are INQUIRY's, cut to 16 and 4 characters\n",
			    "t10_scsi_identify");
	}
	*id = found;
	return 0;
}
