/* SPDX-License-Identifier: MIT */
/* Allocation-failure stand-in: counts, fails and tracks one object's allocations. */
#define _GNU_SOURCE
#include "failalloc.h"

#include <dlfcn.h>
#include <errno.h>
#include <link.h>
#include <stdint.h>
#include <string.h>

/* Takes the place of the C allocation functions and forwards to the next definitions, which
   resolve() looks up on first use. Arming records the address ranges of one loaded object; each
   wrapper then passes its return address to should_fail() before allocating and to note()
   afterwards. Blocks that pass end up in the live table, and free() removes them. Requests made
   before the lookup is done come from a small static buffer. */
static void *(*real_malloc)(size_t);
static void *(*real_calloc)(size_t, size_t);
static void *(*real_realloc)(void *, size_t);
static void (*real_free)(void *);

/* dlsym() may allocate before the real functions are known. */
static char bootstrap[8192] __attribute__((aligned(16)));
static size_t bootstrap_used;
static int resolving;

static void *bootstrap_alloc(size_t n)
{
	/* Rounds up to a multiple of 16 so the next block stays aligned: 20 becomes 32. */
	n = (n + 15) & ~(size_t)15;
	if (n > sizeof bootstrap - bootstrap_used)
		return NULL;
	void *p = bootstrap + bootstrap_used;
	bootstrap_used += n;
	return p;
}

static int in_bootstrap(const void *p)
{
	return (const char *)p >= bootstrap && (const char *)p < bootstrap + sizeof bootstrap;
}

static void resolve(void)
{
	/* real_malloc is assigned last, so once it is set the other three have been looked up too. The
	   resolving flag ends the recursion when dlsym() itself allocates. */
	if (real_malloc != NULL || resolving)
		return;
	resolving = 1;
	real_calloc = (void *(*)(size_t, size_t))dlsym(RTLD_NEXT, "calloc");
	real_realloc = (void *(*)(void *, size_t))dlsym(RTLD_NEXT, "realloc");
	real_free = (void (*)(void *))dlsym(RTLD_NEXT, "free");
	real_malloc = (void *(*)(size_t))dlsym(RTLD_NEXT, "malloc");
	resolving = 0;
}

/* Watched object: its loaded segments. */
#define MAX_SEGMENTS 16
static struct {
	uintptr_t lo, hi;
} segments[MAX_SEGMENTS];
static int nsegments;
static int armed;
static unsigned fail_at, counted;
static int fired;

/* Live blocks of the watched object, in an open-addressing table. */
#define LIVE_SLOTS 4096
static void *live[LIVE_SLOTS];
static size_t nlive;

static size_t slot_of(const void *p)
{
	/* Drops the low four bits, which are zero for 16-byte aligned blocks. 0x1230 and 0x11230 both
	   map to slot 291, so the second one moves on to 292. */
	return ((uintptr_t)p >> 4) % LIVE_SLOTS;
}

static void track(void *p)
{
	if (p == NULL)
		return;
	for (size_t i = slot_of(p), k = 0; k < LIVE_SLOTS; k++, i = (i + 1) % LIVE_SLOTS) {
		if (live[i] == NULL || live[i] == (void *)1) {
			live[i] = p;
			nlive++;
			return;
		}
	}
}

static void untrack(const void *p)
{
	if (p == NULL || nlive == 0)
		return;
	for (size_t i = slot_of(p), k = 0; k < LIVE_SLOTS; k++, i = (i + 1) % LIVE_SLOTS) {
		/* An empty slot ends the search: the block was never tracked, as with blocks of other
		   objects. */
		if (live[i] == NULL)
			return;
		if (live[i] == p) {
			live[i] = (void *)1; /* tombstone keeps probe chains intact */
			nlive--;
			return;
		}
	}
}

static int watched(const void *caller)
{
	uintptr_t a = (uintptr_t)caller;
	for (int i = 0; i < nsegments; i++)
		if (a >= segments[i].lo && a < segments[i].hi)
			return 1;
	return 0;
}

/* Decides one allocation by the caller at @caller: 1 to fail it. */
static int should_fail(const void *caller)
{
	if (!armed || !watched(caller))
		return 0;
	counted++;
	/* Equality makes the failure happen once, and later allocations succeed again. With fail_at 0
	   it never matches, because counted is already at least 1. */
	if (counted == fail_at) {
		fired = 1;
		return 1;
	}
	return 0;
}

static void note(const void *caller, void *p)
{
	if (armed && watched(caller))
		track(p);
}

struct find_ctx {
	uintptr_t addr;
};

/* The first pass only tests whether the address lies in this object, the second stores its
   segments. Returning 1 stops dl_iterate_phdr(). */
static int find_object(struct dl_phdr_info *info, size_t size, void *data)
{
	(void)size;
	struct find_ctx *ctx = data;
	int found = 0;
	for (int i = 0; i < info->dlpi_phnum; i++) {
		const ElfW(Phdr) *ph = &info->dlpi_phdr[i];
		if (ph->p_type != PT_LOAD)
			continue;
		uintptr_t lo = info->dlpi_addr + ph->p_vaddr;
		if (ctx->addr >= lo && ctx->addr < lo + ph->p_memsz)
			found = 1;
	}
	if (!found)
		return 0;
	nsegments = 0;
	for (int i = 0; i < info->dlpi_phnum && nsegments < MAX_SEGMENTS; i++) {
		const ElfW(Phdr) *ph = &info->dlpi_phdr[i];
		if (ph->p_type != PT_LOAD)
			continue;
		segments[nsegments].lo = info->dlpi_addr + ph->p_vaddr;
		segments[nsegments].hi = segments[nsegments].lo + ph->p_memsz;
		nsegments++;
	}
	return 1;
}

void failalloc_arm(unsigned nth, const void *symbol)
{
	resolve();
	struct find_ctx ctx = { (uintptr_t)symbol };
	/* Cleared first, so a symbol found in no object leaves nothing watched. The live table is not
	   reset: blocks from an earlier arming still count. */
	nsegments = 0;
	dl_iterate_phdr(find_object, &ctx);
	fail_at = nth;
	counted = 0;
	fired = 0;
	armed = 1;
}

void failalloc_disarm(void)
{
	armed = 0;
}

unsigned failalloc_count(void)
{
	return counted;
}

int failalloc_fired(void)
{
	return fired;
}

size_t failalloc_live(void)
{
	return nlive;
}

void *malloc(size_t n)
{
	/* Must be read in the wrapper itself; inside a helper it could name an address in this file
	   instead of the real caller. */
	const void *caller = __builtin_return_address(0);
	resolve();
	if (real_malloc == NULL)
		return bootstrap_alloc(n);
	if (should_fail(caller)) {
		errno = ENOMEM;
		return NULL;
	}
	void *p = real_malloc(n);
	note(caller, p);
	return p;
}

void *calloc(size_t n, size_t size)
{
	const void *caller = __builtin_return_address(0);
	resolve();
	if (real_calloc == NULL) {
		if (size != 0 && n > SIZE_MAX / size)
			return NULL;
		return bootstrap_alloc(n * size); /* static storage is zeroed */
	}
	if (should_fail(caller)) {
		errno = ENOMEM;
		return NULL;
	}
	void *p = real_calloc(n, size);
	note(caller, p);
	return p;
}

void *realloc(void *old, size_t n)
{
	const void *caller = __builtin_return_address(0);
	resolve();
	if (in_bootstrap(old) || real_realloc == NULL) {
		void *p = real_malloc != NULL ? real_malloc(n) : bootstrap_alloc(n);
		if (p != NULL && old != NULL)
			memcpy(p, old, n); /* bootstrap blocks are small and never freed */
		return p;
	}
	if (should_fail(caller)) {
		errno = ENOMEM;
		return NULL;
	}
	void *p = real_realloc(old, n);
	if (p != NULL) {
		/* Only done on success, since a failed realloc leaves the old block valid and still live. */
		untrack(old);
		note(caller, p);
	}
	return p;
}

void free(void *p)
{
	if (p == NULL || in_bootstrap(p))
		return;
	resolve();
	/* Runs even when disarmed and whoever frees the block, and before the real free, after which
	   the address may be handed out again. */
	untrack(p);
	real_free(p);
}

static char *copy_string(const void *caller, const char *s, size_t n)
{
	resolve();
	if (should_fail(caller)) {
		errno = ENOMEM;
		return NULL;
	}
	/* Calling malloc() here would count the copy a second time, with this file as the caller. */
	char *p = real_malloc(n + 1);
	if (p == NULL)
		return NULL;
	memcpy(p, s, n);
	p[n] = '\0';
	note(caller, p);
	return p;
}

char *strdup(const char *s)
{
	return copy_string(__builtin_return_address(0), s, strlen(s));
}

char *strndup(const char *s, size_t n)
{
	return copy_string(__builtin_return_address(0), s, strnlen(s, n));
}
