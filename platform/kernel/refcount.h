// Reference counts: atomic counters that refuse to come back from zero and saturate instead of
// wrapping, so that a miscounted object leaks rather than being freed twice.
#pragma once

#include "platform/kernel/atomic.h"

// Counts references in one signed atomic, where any negative value means saturated. Adds and
// subtracts are compare-and-swap loops that decide on the value they replace, and a failed swap
// reloads old and decides again. Once saturated, a count no longer moves through these operations
// and never reports reaching zero, so its object is not released.
typedef struct { atomic_t refs; } refcount_t;

#define REFCOUNT_INIT(n) { ATOMIC_INIT(n) }
#define REFCOUNT_SATURATED ((int)0xc0000000)

static inline void refcount_set(refcount_t *r, int n) { atomic_set(&r->refs, n); }
// A saturated count reads as 3221225472, not as a negative number.
static inline unsigned int refcount_read(const refcount_t *r) { return (unsigned int)atomic_read(&r->refs); }

static inline bool refcount_add_not_zero(int i, refcount_t *r)
{
    int old = atomic_read(&r->refs);
    int next;
    do {
        if (old == 0)
            return false;
        if (old < 0)
            return true; // saturated: stays so
        // Added as unsigned because signed overflow is undefined: 0x7fffffff + 1 gives 0x80000000,
        // which is negative and becomes REFCOUNT_SATURATED.
        next = (int)((unsigned int)old + (unsigned int)i);
        if (next < 0)
            next = REFCOUNT_SATURATED;
    } while (!atomic_try_cmpxchg(&r->refs, &old, next));
    return true;
}
static inline bool refcount_inc_not_zero(refcount_t *r) { return refcount_add_not_zero(1, r); }
static inline void refcount_add(int i, refcount_t *r)
{
    if (!refcount_add_not_zero(i, r))
        atomic_set(&r->refs, REFCOUNT_SATURATED); // increment from zero: a use after free
}
static inline void refcount_inc(refcount_t *r) { refcount_add(1, r); }

// True only for the call that takes the count to exactly zero, so just one caller gets to release
// the object.
static inline bool refcount_sub_and_test(int i, refcount_t *r)
{
    int old = atomic_read(&r->refs);
    do {
        if (old < 0)
            return false;
        if (old < i) {
            atomic_set(&r->refs, REFCOUNT_SATURATED); // underflow
            return false;
        }
    } while (!atomic_try_cmpxchg(&r->refs, &old, old - i));
    return old == i;
}
static inline bool refcount_dec_and_test(refcount_t *r) { return refcount_sub_and_test(1, r); }
static inline void refcount_dec(refcount_t *r) { (void)refcount_dec_and_test(r); }
// False at 1 leaves the last reference in place for the caller to handle; a saturated count
// answers true without changing.
static inline bool refcount_dec_not_one(refcount_t *r)
{
    int old = atomic_read(&r->refs);
    do {
        if (old == 1)
            return false;
        if (old <= 0)
            return old < 0;
    } while (!atomic_try_cmpxchg(&r->refs, &old, old - 1));
    return true;
}
