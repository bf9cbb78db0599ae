/* SPDX-License-Identifier: MIT */
/* Shared state of the fixture plug-ins and their tests. */
#include "fixture_events.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

/* Keeps what the fixtures report and what they are told to answer in unlocked statics, so calls
   must not run concurrently. Getters return pointers to the statics themselves: a test edits an
   answer in place, and fixture_answer_with() later turns it into an nvlist. fixture_reset()
   restores everything except the token table. */
static char log_text[16384];
static size_t log_len;
static int live;
static struct fixture_init_args last_init;
static struct fixture_answer endurance, use_case;

#define MAX_TOKENS 16
/* An empty first byte marks a free slot. Slots are not released, so a token pointer stays valid
   across resets. */
static char tokens[MAX_TOKENS][32];

void fixture_event(const char *fmt, ...)
{
	size_t room = sizeof log_text - log_len;
	va_list ap;
	va_start(ap, fmt);
	int n = vsnprintf(log_text + log_len, room, fmt, ap);
	va_end(ap);
	/* The 2 covers the newline and the terminator: with room 10, 8 characters fit and 9 do not. On
	   return log_len is unmoved, so the next event starts at the same spot. */
	if (n < 0 || (size_t)n + 2 > room)
		return;
	log_len += (size_t)n;
	log_text[log_len++] = '\n';
	log_text[log_len] = '\0';
}

const char *fixture_events(void)
{
	return log_text;
}

void fixture_reset(void)
{
	log_len = 0;
	log_text[0] = '\0';
	live = 0;
	memset(&last_init, 0, sizeof last_init);
	endurance = (struct fixture_answer){ 0, FIXTURE_INT32, SSD_ENDURANCE, 0, NULL };
	use_case = (struct fixture_answer){ 0, FIXTURE_STRING, SSD_USE_CASE, 0, "mixed-use" };
}

int fixture_live(void)
{
	return live;
}

void fixture_live_add(int delta)
{
	live += delta;
}

void *fixture_token(const char *tag)
{
	for (int i = 0; i < MAX_TOKENS; i++) {
		/* Slots fill in order, so reaching a free one means the tag is new. Tags must be at most
		   31 characters to match their stored copy. */
		if (tokens[i][0] == '\0')
			snprintf(tokens[i], sizeof tokens[i], "%s", tag);
		if (strcmp(tokens[i], tag) == 0)
			return tokens[i];
	}
	return NULL;
}

const char *fixture_token_tag(const void *priv)
{
	if (priv == NULL)
		return "none";
	/* Compares addresses only, so a foreign pointer is not dereferenced. */
	for (int i = 0; i < MAX_TOKENS; i++)
		if (priv == tokens[i])
			return tokens[i];
	return "foreign";
}

struct fixture_init_args *fixture_last_init(void)
{
	return &last_init;
}

struct fixture_answer *fixture_endurance_answer(void)
{
	return &endurance;
}

struct fixture_answer *fixture_use_case_answer(void)
{
	return &use_case;
}

int fixture_answer_with(const struct fixture_answer *a, nvlist_t **outp)
{
	if (a->result != 0)
		return a->result;
	if (a->kind == FIXTURE_NO_LIST)
		return 0;
	if (outp == NULL)
		return EINVAL;
	nvlist_t *nvl;
	/* NV_UNIQUE_NAME would drop the uint32 when the int32 of the same name is added;
	   NV_UNIQUE_NAME_TYPE keeps both. */
	const uint_t flag = a->kind == FIXTURE_INT32_NOT_UNIQUE ? 0
	    : a->kind == FIXTURE_INT32_AFTER_UINT32		? NV_UNIQUE_NAME_TYPE
								: NV_UNIQUE_NAME;
	int rc = nvlist_alloc(&nvl, flag, 0);
	if (rc != 0)
		return rc;
	switch (a->kind) {
	case FIXTURE_INT32:
	case FIXTURE_INT32_NOT_UNIQUE:
		rc = nvlist_add_int32(nvl, a->key, (int32_t)a->number);
		break;
	case FIXTURE_INT32_AFTER_UINT32:
		/* With number 0 the uint32 is 1 and the int32 0, so a reader taking the wrong type shows. */
		rc = nvlist_add_uint32(nvl, a->key, (uint32_t)a->number + 1);
		if (rc == 0)
			rc = nvlist_add_int32(nvl, a->key, (int32_t)a->number);
		break;
	case FIXTURE_UINT32:
		rc = nvlist_add_uint32(nvl, a->key, (uint32_t)a->number);
		break;
	case FIXTURE_INT64:
		rc = nvlist_add_int64(nvl, a->key, a->number);
		break;
	case FIXTURE_STRING:
		rc = nvlist_add_string(nvl, a->key, a->text);
		break;
	default:
		rc = EINVAL;
	}
	/* The list is freed here because *outp is set only on success, when the caller takes
	   ownership. */
	if (rc != 0) {
		nvlist_free(nvl);
		return rc;
	}
	*outp = nvl;
	return 0;
}

/* Runs at library load, so the default answers are in place before a first explicit reset. */
__attribute__((constructor)) static void start(void)
{
	fixture_reset();
}
