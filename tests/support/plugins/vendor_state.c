/* SPDX-License-Identifier: MIT */
/*
 * A vendor-alone plug-in with real state: a malloc'ed record holding an open
 * descriptor, left in ssd_libpriv. Registers "ssd-use-case-func" (answering
 * "write-intensive") and, built with VENDOR_ENDURANCE, "endurance-func"
 * (answering 42). Its methods and finalise log whose state they received;
 * its finalise closes the descriptor, frees the record and the method list.
 */
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include "fixture_plugin.h"
#include "vendor_state.h"

FIXTURE_LOAD_EVENTS

/* Answers only from its own record: anything else would be a wild read. */
static int answer_from(void *libpriv, const char *func, const struct fixture_answer *a,
    nvlist_t **outp)
{
	fixture_event("method %s priv=%s", func, vendor_state_tag(libpriv));
	if (vendor_state_tag(libpriv)[0] != 'v')
		return 77;
	return fixture_answer_with(a, outp);
}

#if VENDOR_ENDURANCE
static int endurance_method(void *libpriv, nvlist_t *inputs, nvlist_t **outp)
{
	static const struct fixture_answer a = { 0, FIXTURE_INT32, SSD_ENDURANCE, 42, NULL };
	(void)inputs;
	return answer_from(libpriv, SSD_ENDURANCE_FUNC, &a, outp);
}
#endif

static int use_case_method(void *libpriv, nvlist_t *inputs, nvlist_t **outp)
{
	static const struct fixture_answer a = { 0, FIXTURE_STRING, SSD_USE_CASE, 0,
		"write-intensive" };
	(void)inputs;
	return answer_from(libpriv, SSD_USE_CASE_FUNC, &a, outp);
}

FIXTURE_ENTRY int ssd_initialize(ssd_t *hdl, const char *path, void **libpriv)
{
	(void)path;
	fixture_event("init %s", FIXTURE_TAG);
	struct vendor_state *st = calloc(1, sizeof *st);
	if (st == NULL)
		return SSDRC_NO_MEMORY;
	st->magic = VENDOR_STATE_MAGIC;
	st->fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
	int rc = st->fd < 0 ? 78 : 0;
#if VENDOR_ENDURANCE
	if (rc == 0)
		rc = ssd_method_register(hdl, SSD_ENDURANCE_FUNC, NULL, SSD_ENDURANCE,
		    DATA_TYPE_INT32, endurance_method);
#endif
	if (rc == 0)
		rc = ssd_method_register(hdl, SSD_USE_CASE_FUNC, NULL, SSD_USE_CASE,
		    DATA_TYPE_STRING, use_case_method);
	if (rc != 0) {
		/* The first plug-in on the handle: the list holds only ours. */
		ssd_method_free_all(hdl);
		if (st->fd >= 0)
			close(st->fd);
		free(st);
		return rc;
	}
	*libpriv = st;
	fixture_live_add(1);
	return 0;
}

FIXTURE_ENTRY int ssd_finalize(ssd_t *hdl, void *libpriv)
{
	fixture_event("fini %s priv=%s", FIXTURE_TAG, vendor_state_tag(libpriv));
	ssd_method_free_all(hdl);
	struct vendor_state *st = libpriv;
	if (vendor_state_tag(st)[0] == 'v') {
		close(st->fd);
		free(st);
		hdl->ssd_libpriv = NULL;
	}
	fixture_live_add(-1);
	return 0;
}
