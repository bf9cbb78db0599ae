/* SPDX-License-Identifier: MIT */
/*
 * t10.so, the generic plug-in: serves any drive that reports the Solid State
 * Media log page (0x11) of the SCSI standards, and ATA drives behind a
 * SCSI/ATA Translation layer that report the Solid State Device Statistics,
 * answering the endurance query from their Percentage Used Endurance
 * Indicator. Standard drives report no use-case rating, so no use-case
 * method is registered.
 */
#include <pthread.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "libssd.h"
#include "libssd_lsi.h"
#include "t10_ata_io.h"
#include "t10_log.h"

/* The input-list key under which a method finds the plug-in's state. */
#define T10_STATE_KEY "t10-state"

/* LOG SENSE and the sense key of a refused command. */
#define T10_LOG_SENSE		0x4D
#define T10_LOG_SENSE_CDB_LEN	10
#define T10_LOG_BUFFER_LEN	0xFFFB
#define T10_LOG_HEADER_LEN	4
#define T10_SENSE_ILLEGAL_REQUEST 0x5

/*
 * Per-handle state. The handle's ssd_libpriv belongs to a vendor-alone
 * plug-in this one may share the handle with, so the state is kept out of
 * it: the methods find it in their stored input list (they receive nothing
 * else of ours), and ssd_finalize() finds it in a list keyed by handle (the
 * method records may already be gone when the caller released them before
 * closing).
 */
struct t10_state {
	lsi_data_t lsi;
	struct t10_ata ata;	/* log access of an ATA drive served through SAT */
	const ssd_t *hdl;
	struct t10_state *next;
};

static struct t10_state *t10_states;
/* Handles may be opened and closed on several threads at once. */
static pthread_mutex_t t10_states_lock = PTHREAD_MUTEX_INITIALIZER;

static void t10_keep(struct t10_state *st)
{
	pthread_mutex_lock(&t10_states_lock);
	st->next = t10_states;
	t10_states = st;
	pthread_mutex_unlock(&t10_states_lock);
}

/* Unlinks and returns the state kept for @hdl, or null. */
static struct t10_state *t10_take(const ssd_t *hdl)
{
	struct t10_state *found = NULL;
	pthread_mutex_lock(&t10_states_lock);
	for (struct t10_state **at = &t10_states; *at != NULL; at = &(*at)->next) {
		if ((*at)->hdl == hdl) {
			found = *at;
			*at = found->next;
			break;
		}
	}
	pthread_mutex_unlock(&t10_states_lock);
	return found;
}

static void t10_release(struct t10_state *st)
{
	lsi_scsi_fini(&st->lsi);
	free(st);
}

/* The state a method's input list carries, or null. */
static struct t10_state *t10_state_of(nvlist_t *inputs)
{
	uint64_t addr;
	if (inputs == NULL || nvlist_lookup_uint64(inputs, T10_STATE_KEY, &addr) != 0)
		return NULL;
	return (struct t10_state *)(uintptr_t)addr;
}

/* A new answer list holding "endurance" (int32) in *outp. */
static int t10_answer(int percent, nvlist_t **outp)
{
	nvlist_t *nvl = NULL;
	if (nvlist_alloc(&nvl, NV_UNIQUE_NAME, 0) != 0)
		return SSDRC_NO_MEMORY;
	if (nvlist_add_int32(nvl, SSD_ENDURANCE, percent) != 0) {
		nvlist_free(nvl);
		return SSDRC_NO_MEMORY;
	}
	*outp = nvl;
	return 0;
}

static int t10_fetch_page(lsi_data_t *lsi, uint8_t page, uint8_t **bufp, size_t *lenp);

/*
 * "endurance-func": fetches page 0x11 and answers "endurance" (int32).
 * A page without parameter 0x0001 gives SSDRC_NOT_SUPPORTED; a malformed
 * page LSIRC_VALIDATION_FAILED; a refused or failed command
 * LSIRC_COMMAND_FAILED; running out of memory LSIRC_NO_MEMORY.
 */
static int t10_endurance(void *libpriv, nvlist_t *inputs, nvlist_t **outp)
{
	struct t10_state *st = t10_state_of(inputs);
	uint8_t *page = NULL;
	size_t len = 0;
	int percent = 0;
	(void)libpriv;

	if (outp == NULL || st == NULL)
		return SSDRC_PLUGIN_METH_UNEXPECTED;
	int rc = t10_fetch_page(&st->lsi, T10_PAGE_SSD_MEDIA, &page, &len);
	/* The drive listed the page at open: refusing it now is a failure. */
	if (rc == SSDRC_NOT_SUPPORTED)
		return LSIRC_COMMAND_FAILED;
	if (rc != 0)
		return rc;
	enum t10_walk_result r = t10_percent_used(page + T10_LOG_HEADER_LEN, len, &percent);
	free(page);
	if (r == T10_MISSING)
		return SSDRC_NOT_SUPPORTED;
	if (r == T10_MALFORMED)
		return LSIRC_VALIDATION_FAILED;
	return t10_answer(percent, outp);
}

/* "endurance-func" of an ATA drive: Device Statistics page 07h, one command. */
static int t10_ata_endurance(void *libpriv, nvlist_t *inputs, nvlist_t **outp)
{
	struct t10_state *st = t10_state_of(inputs);
	int percent = 0;
	(void)libpriv;

	if (outp == NULL || st == NULL)
		return SSDRC_PLUGIN_METH_UNEXPECTED;
	int rc = t10_ata_fetch_percent(&st->lsi, &st->ata, &percent);
	if (rc != 0)
		return rc;
	return t10_answer(percent, outp);
}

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

/*
 * t10_probe_scsi() - whether the drive serves the endurance indicator over
 * SCSI: its Supported Log Pages page (0x00) lists page 0x11.
 * @lsi: an open context.
 * @errp: receives the result code on T10_PROBE_ERROR.
 *
 * Return: T10_PROBE_FOUND; T10_PROBE_NOT_SERVED when the page does not list
 * 0x11 or the drive refuses LOG SENSE of it (CHECK CONDITION, ILLEGAL
 * REQUEST); T10_PROBE_ERROR for a failed command, a malformed page or
 * running out of memory.
 */
enum t10_probe { T10_PROBE_FOUND, T10_PROBE_NOT_SERVED, T10_PROBE_ERROR };

static enum t10_probe t10_probe_scsi(lsi_data_t *lsi, int *errp)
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

/* Whether any plug-in on the handle registered a method called @name. */
static int t10_registered(const ssd_t *hdl, const char *name)
{
	for (const ssd_method_t *m = hdl->ssd_api_funcs; m != NULL; m = m->sm_next)
		if (strcmp(m->sm_name, name) == 0)
			return 1;
	return 0;
}

/*
 * When the SCSI path does not serve the drive, asks it as an ATA device
 * behind a SCSI/ATA Translation layer. Returns 0 when it is one that reports
 * the statistic, SSDRC_NOT_SUPPORTED when it is no ATA device or does not
 * report it, or the ATA path's failure (a failed IDENTIFY DEVICE included).
 */
static int t10_try_ata(struct t10_state *st)
{
	int rc = t10_ata_probe(&st->lsi, &st->ata);
	if (rc == 0)
		ssd_dprintf("%s: %s\n", "t10_try_ata",
		    "served through SCSI/ATA Translation: Device Statistics page 0x07");
	return rc;
}

/* Registers "endurance-func" answered by @fn, with @st in its input list. */
static int t10_register(ssd_t *hdl, struct t10_state *st, ssd_method_f *fn)
{
	nvlist_t *inputs = NULL;
	if (nvlist_alloc(&inputs, NV_UNIQUE_NAME, 0) != 0)
		return SSDRC_NO_MEMORY;
	if (nvlist_add_uint64(inputs, T10_STATE_KEY, (uint64_t)(uintptr_t)st) != 0) {
		nvlist_free(inputs);
		return SSDRC_NO_MEMORY;
	}
	int rc = ssd_method_register(hdl, SSD_ENDURANCE_FUNC, inputs, SSD_ENDURANCE,
	    DATA_TYPE_INT32, fn);
	if (rc != 0)
		nvlist_free(inputs);
	return rc;
}

/*
 * Beside a vendor-alone plug-in the vendor's answers win: only the methods
 * nobody registered yet are added, and when the handle already answers a
 * query (or the drive serves nothing more) the plug-in succeeds having added
 * none, so that the vendor's handle still opens. *libpriv is never touched.
 */
int ssd_initialize(ssd_t *hdl, const char *path, void **libpriv)
{
	(void)libpriv;
	int answers_some = t10_registered(hdl, SSD_ENDURANCE_FUNC) ||
	    t10_registered(hdl, SSD_USE_CASE_FUNC);
	if (t10_registered(hdl, SSD_ENDURANCE_FUNC))
		return 0;

	struct t10_state *st = calloc(1, sizeof *st);
	if (st == NULL)
		return SSDRC_NO_MEMORY;
	st->hdl = hdl;
	lsi_set_debug_funcs(&st->lsi, ssd_dprintf_impl, ssd_dump);
	int rc = lsi_scsi_init(&st->lsi, path);
	if (rc != 0) {
		free(st);
		return rc;
	}
	switch (t10_probe_scsi(&st->lsi, &rc)) {
	case T10_PROBE_FOUND:
		ssd_dprintf("%s: %s\n", "ssd_initialize",
		    "served through the Solid State Media log page 0x11");
		rc = t10_register(hdl, st, t10_endurance);
		break;
	case T10_PROBE_NOT_SERVED:
		rc = t10_try_ata(st);
		if (rc == 0) {
			rc = t10_register(hdl, st, t10_ata_endurance);
			break;
		}
		if (rc == SSDRC_NOT_SUPPORTED && answers_some)
			rc = 0;
		t10_release(st);
		return rc;
	case T10_PROBE_ERROR:
		break;
	}
	if (rc != 0) {
		t10_release(st);
		return rc;
	}
	t10_keep(st);
	return 0;
}

/*
 * Releases this plug-in's state only. The method list is released here
 * only when no other plug-in is still to be finalised on the handle: the
 * product slot goes first, and while the vendor slot is also filled, that
 * plug-in's methods and its own release of the list come after.
 */
int ssd_finalize(ssd_t *hdl, void *libpriv)
{
	(void)libpriv;
	struct t10_state *st = t10_take(hdl);
	if (st != NULL)
		t10_release(st);
	if (hdl->ssd_prod_libhdl == NULL || hdl->ssd_vendor_libhdl == NULL)
		ssd_method_free_all(hdl);
	return 0;
}
