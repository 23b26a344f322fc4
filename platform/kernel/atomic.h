// Atomic counters and memory barriers. 32-bit operations use the compiler's atomics; 64-bit ones
// go through a small table of hashed locks, as a 32-bit CPU without 64-bit atomics does.
#pragma once

#include "platform/kernel/types.h"

#define barrier() __asm__ __volatile__("" ::: "memory")
#define mb() __atomic_thread_fence(__ATOMIC_SEQ_CST)
#define rmb() __atomic_thread_fence(__ATOMIC_SEQ_CST)
#define wmb() __atomic_thread_fence(__ATOMIC_SEQ_CST)
#define smp_mb() mb()
#define smp_rmb() rmb()
#define smp_wmb() wmb()
#define smp_mb__before_atomic() mb()
#define smp_mb__after_atomic() mb()
#define smp_store_release(p, v) __atomic_store_n((p), (v), __ATOMIC_RELEASE)
#define smp_load_acquire(p) __atomic_load_n((p), __ATOMIC_ACQUIRE)
#define smp_store_mb(var, v) do { WRITE_ONCE(var, v); smp_mb(); } while (0)

typedef struct { int counter; } atomic_t;
typedef struct { s32 counter; } atomic_long_t; // the board's long: 32 bits
typedef struct { s64 counter; } __attribute__((aligned(8))) atomic64_t;

#define ATOMIC_INIT(i) { (i) }
#define ATOMIC_LONG_INIT(i) { (i) }
#define ATOMIC64_INIT(i) { (i) }

// Generic exchange on 1-, 2- and 4-byte objects (and pointers).
#define xchg(ptr, v) __atomic_exchange_n((ptr), (v), __ATOMIC_SEQ_CST)
#define cmpxchg(ptr, o, n) kx_cmpxchg((ptr), (o), (n))
template <typename T, typename O, typename N>
static inline T kx_cmpxchg(T *ptr, O old, N nv)
{
    T expected = (T)old;
    __atomic_compare_exchange_n(ptr, &expected, (T)nv, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return expected;
}

#define KX_ATOMIC32_OPS(prefix, type, ctype)                                                     \
    static inline ctype prefix##_read(const type *v) { return __atomic_load_n(&v->counter, __ATOMIC_RELAXED); } \
    static inline void prefix##_set(type *v, ctype i) { __atomic_store_n(&v->counter, i, __ATOMIC_RELAXED); } \
    static inline void prefix##_add(ctype i, type *v) { __atomic_fetch_add(&v->counter, i, __ATOMIC_RELAXED); } \
    static inline void prefix##_sub(ctype i, type *v) { __atomic_fetch_sub(&v->counter, i, __ATOMIC_RELAXED); } \
    static inline void prefix##_inc(type *v) { prefix##_add(1, v); }                             \
    static inline void prefix##_dec(type *v) { prefix##_sub(1, v); }                             \
    static inline ctype prefix##_add_return(ctype i, type *v) { return __atomic_add_fetch(&v->counter, i, __ATOMIC_SEQ_CST); } \
    static inline ctype prefix##_sub_return(ctype i, type *v) { return __atomic_sub_fetch(&v->counter, i, __ATOMIC_SEQ_CST); } \
    static inline ctype prefix##_fetch_add(ctype i, type *v) { return __atomic_fetch_add(&v->counter, i, __ATOMIC_SEQ_CST); } \
    static inline ctype prefix##_fetch_sub(ctype i, type *v) { return __atomic_fetch_sub(&v->counter, i, __ATOMIC_SEQ_CST); } \
    static inline ctype prefix##_inc_return(type *v) { return prefix##_add_return(1, v); }       \
    static inline ctype prefix##_dec_return(type *v) { return prefix##_sub_return(1, v); }       \
    static inline bool prefix##_inc_and_test(type *v) { return prefix##_inc_return(v) == 0; }    \
    static inline bool prefix##_dec_and_test(type *v) { return prefix##_dec_return(v) == 0; }    \
    static inline bool prefix##_sub_and_test(ctype i, type *v) { return prefix##_sub_return(i, v) == 0; } \
    static inline bool prefix##_add_negative(ctype i, type *v) { return prefix##_add_return(i, v) < 0; } \
    static inline ctype prefix##_xchg(type *v, ctype n) { return __atomic_exchange_n(&v->counter, n, __ATOMIC_SEQ_CST); } \
    static inline ctype prefix##_cmpxchg(type *v, ctype o, ctype n)                              \
    {                                                                                            \
        __atomic_compare_exchange_n(&v->counter, &o, n, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST); \
        return o;                                                                                \
    }                                                                                            \
    static inline bool prefix##_try_cmpxchg(type *v, ctype *o, ctype n)                          \
    {                                                                                            \
        return __atomic_compare_exchange_n(&v->counter, o, n, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST); \
    }                                                                                            \
    static inline bool prefix##_add_unless(type *v, ctype a, ctype u)                            \
    {                                                                                            \
        ctype c = prefix##_read(v);                                                              \
        do {                                                                                     \
            if (c == u)                                                                          \
                return false;                                                                    \
        } while (!prefix##_try_cmpxchg(v, &c, c + a));                                           \
        return true;                                                                             \
    }                                                                                            \
    static inline bool prefix##_inc_not_zero(type *v) { return prefix##_add_unless(v, 1, 0); }   \
    static inline void prefix##_and(ctype i, type *v) { __atomic_fetch_and(&v->counter, i, __ATOMIC_SEQ_CST); } \
    static inline void prefix##_or(ctype i, type *v) { __atomic_fetch_or(&v->counter, i, __ATOMIC_SEQ_CST); }

KX_ATOMIC32_OPS(atomic, atomic_t, int)
KX_ATOMIC32_OPS(atomic_long, atomic_long_t, s32)
#undef KX_ATOMIC32_OPS

extern "C" {
s64 atomic64_read(const atomic64_t *v);
void atomic64_set(atomic64_t *v, s64 i);
s64 atomic64_add_return(s64 i, atomic64_t *v);
s64 atomic64_fetch_add(s64 i, atomic64_t *v);
s64 atomic64_xchg(atomic64_t *v, s64 n);
s64 atomic64_cmpxchg(atomic64_t *v, s64 o, s64 n);
bool atomic64_add_unless(atomic64_t *v, s64 a, s64 u);
}
static inline void atomic64_add(s64 i, atomic64_t *v) { atomic64_add_return(i, v); }
static inline void atomic64_sub(s64 i, atomic64_t *v) { atomic64_add_return(-i, v); }
static inline void atomic64_inc(atomic64_t *v) { atomic64_add_return(1, v); }
static inline void atomic64_dec(atomic64_t *v) { atomic64_add_return(-1, v); }
static inline s64 atomic64_sub_return(s64 i, atomic64_t *v) { return atomic64_add_return(-i, v); }
static inline s64 atomic64_inc_return(atomic64_t *v) { return atomic64_add_return(1, v); }
static inline s64 atomic64_dec_return(atomic64_t *v) { return atomic64_add_return(-1, v); }
static inline bool atomic64_dec_and_test(atomic64_t *v) { return atomic64_dec_return(v) == 0; }
static inline bool atomic64_inc_and_test(atomic64_t *v) { return atomic64_inc_return(v) == 0; }
static inline bool atomic64_sub_and_test(s64 i, atomic64_t *v) { return atomic64_sub_return(i, v) == 0; }
static inline s64 atomic64_fetch_sub(s64 i, atomic64_t *v) { return atomic64_fetch_add(-i, v); }
static inline bool atomic64_inc_not_zero(atomic64_t *v) { return atomic64_add_unless(v, 1, 0); }

// Reference counts come with the atomics.
#include "platform/kernel/refcount.h"
