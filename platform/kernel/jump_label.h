// Static keys: branch switches flipped at run time. On the board the branch is patched in the
// code; here a key is a reference count read on every test, with the platform's counting rules
// (enable/disable set 1/0, inc/dec count, the branch is taken while the count is above 0).
#pragma once

#include "platform/kernel/types.h"

struct static_key {
    int enabled;
};

struct static_key_true {
    struct static_key key;
};

struct static_key_false {
    struct static_key key;
};

#define STATIC_KEY_INIT_TRUE {1}
#define STATIC_KEY_INIT_FALSE {0}
#define STATIC_KEY_INIT STATIC_KEY_INIT_FALSE
#define STATIC_KEY_TRUE_INIT {STATIC_KEY_INIT_TRUE}
#define STATIC_KEY_FALSE_INIT {STATIC_KEY_INIT_FALSE}

#define DEFINE_STATIC_KEY_TRUE(name) struct static_key_true name = STATIC_KEY_TRUE_INIT
#define DEFINE_STATIC_KEY_FALSE(name) struct static_key_false name = STATIC_KEY_FALSE_INIT
#define DEFINE_STATIC_KEY_TRUE_RO(name) DEFINE_STATIC_KEY_TRUE(name)
#define DEFINE_STATIC_KEY_FALSE_RO(name) DEFINE_STATIC_KEY_FALSE(name)
#define DECLARE_STATIC_KEY_TRUE(name) extern struct static_key_true name
#define DECLARE_STATIC_KEY_FALSE(name) extern struct static_key_false name

extern "C" {
void static_key_slow_inc(struct static_key *key);
// Below 0 the platform warns "jump label: negative count!"; the count then stays at 0 here.
void static_key_slow_dec(struct static_key *key);
// Sets the count to 1 from 0 (a count above 1 is left as it is, with a warning unless 1).
void static_key_enable(struct static_key *key);
// Sets the count to 0 from 1 (other counts are left as they are, with a warning unless 0).
void static_key_disable(struct static_key *key);
void jump_label_init(void);
// Number of enable/inc/dec/disable changes that flipped a key's branch; for tests.
u32 jump_label_update_count(void);
}

static inline int static_key_count(struct static_key *key)
{
    return __atomic_load_n(&key->enabled, __ATOMIC_ACQUIRE);
}
static inline int static_key_count(struct static_key_true *k) { return static_key_count(&k->key); }
static inline int static_key_count(struct static_key_false *k) { return static_key_count(&k->key); }

static inline bool static_key_enabled(struct static_key *k) { return static_key_count(k) > 0; }
static inline bool static_key_enabled(struct static_key_true *k) { return static_key_count(k) > 0; }
static inline bool static_key_enabled(struct static_key_false *k) { return static_key_count(k) > 0; }

// Older interface on a plain struct static_key.
static inline bool static_key_false(struct static_key *key)
{
    return __builtin_expect(static_key_enabled(key), 0);
}

static inline bool static_key_true(struct static_key *key)
{
    return __builtin_expect(static_key_enabled(key), 1);
}

#define static_branch_likely(x) __builtin_expect(static_key_enabled(&(x)->key), 1)
#define static_branch_unlikely(x) __builtin_expect(static_key_enabled(&(x)->key), 0)

#define static_branch_inc(x) static_key_slow_inc(&(x)->key)
#define static_branch_dec(x) static_key_slow_dec(&(x)->key)
#define static_branch_enable(x) static_key_enable(&(x)->key)
#define static_branch_disable(x) static_key_disable(&(x)->key)
#define static_branch_enable_cpuslocked(x) static_key_enable(&(x)->key)
#define static_branch_disable_cpuslocked(x) static_key_disable(&(x)->key)
