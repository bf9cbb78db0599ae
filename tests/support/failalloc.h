/* SPDX-License-Identifier: MIT */
/*
 * An allocator stand-in for allocation-failure tests. Linked into a test
 * program, it preempts malloc, calloc, realloc, strdup, strndup and free for
 * the whole process and forwards them to the real allocator. Once armed it
 * counts the allocations whose immediate caller lies in one shared object
 * (the one holding a given symbol), fails the nth of them, and tracks which
 * of that object's blocks are still live.
 */
#ifndef SSD_TEST_FAILALLOC_H
#define SSD_TEST_FAILALLOC_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Count allocations made by the object that holds @symbol; fail the @nth
 * (1-based) from now, or none when @nth is 0. Resets the counters. */
void failalloc_arm(unsigned nth, const void *symbol);

/* Stop counting and failing; blocks stay tracked until freed. */
void failalloc_disarm(void);

/* Allocations counted since failalloc_arm(), the failed one included. */
unsigned failalloc_count(void);

/* Whether the armed failure happened. */
int failalloc_fired(void);

/* Blocks that the watched object allocated while armed and nobody freed. */
size_t failalloc_live(void);

#ifdef __cplusplus
}
#endif

#endif
