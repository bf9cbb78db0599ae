/* SPDX-License-Identifier: MIT */
/*
 * Shared state of the fixture plug-ins and the tests that load them: an
 * event log, a count of initialised plug-ins, the arguments of the last
 * ssd_initialize, and the answers the query methods give. Built as a shared
 * library that both sides link, so one copy exists per process.
 */
#ifndef SSD_TEST_FIXTURE_EVENTS_H
#define SSD_TEST_FIXTURE_EVENTS_H

#include <stdint.h>
#include <libssd.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Append one event (a printf format, no newline) to the log. */
void fixture_event(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

/* The log, one event per line, each ending in "\n". */
const char *fixture_events(void);

/* Clear the log, the live count, the last init arguments and the answers. */
void fixture_reset(void);

/* Plug-ins whose ssd_initialize succeeded and whose ssd_finalize has not
 * run yet; fixtures adjust it. */
int fixture_live(void);
void fixture_live_add(int delta);

/* A stable pointer naming @tag, for a fixture to leave in ssd_libpriv, and
 * the tag back from such a pointer ("none" for null, "foreign" otherwise). */
void *fixture_token(const char *tag);
const char *fixture_token_tag(const void *priv);

/* What the last ssd_initialize of a fixture received. */
struct fixture_init_args {
	ssd_t *hdl;
	const char *path;
	void **libpriv;
};
struct fixture_init_args *fixture_last_init(void);

/* How a query method answers. */
enum fixture_answer_kind {
	FIXTURE_NO_LIST, /* return 0 and leave the out-parameter alone */
	FIXTURE_INT32,
	FIXTURE_UINT32,
	FIXTURE_INT64,
	FIXTURE_STRING,
	/* int32 in a list made without NV_UNIQUE_NAME, whose lookups fail */
	FIXTURE_INT32_NOT_UNIQUE,
	/* int32, after a uint32 of number + 1 under the same name
	 * (NV_UNIQUE_NAME_TYPE) */
	FIXTURE_INT32_AFTER_UINT32,
};
struct fixture_answer {
	int result; /* non-zero: returned, nothing else done */
	enum fixture_answer_kind kind;
	const char *key;  /* the pair's name */
	int64_t number;	  /* value of the integer kinds */
	const char *text; /* value of FIXTURE_STRING */
};
/* Defaults after fixture_reset(): int32 "endurance" 0, string
 * "ssd-use-case" "mixed-use". */
struct fixture_answer *fixture_endurance_answer(void);
struct fixture_answer *fixture_use_case_answer(void);

/* Builds the list for @a into *@outp; returns the method's result. */
int fixture_answer_with(const struct fixture_answer *a, nvlist_t **outp);

#ifdef __cplusplus
}
#endif

#endif
