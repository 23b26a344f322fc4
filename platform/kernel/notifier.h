// Notifier chains as on the platform: callbacks ordered by priority (higher first, equal
// priorities in registration order), called in turn until one returns a value with
// NOTIFY_STOP_MASK. Atomic chains are called from any context (readers take no lock), blocking
// chains from process context under a reader lock, raw chains leave all locking to the caller.
#pragma once

#include <pthread.h>

#include "platform/kernel/types.h"

struct notifier_block;

typedef int (*notifier_fn_t)(struct notifier_block *nb, unsigned long action, void *data);

struct notifier_block {
    notifier_fn_t notifier_call;
    struct notifier_block *next;
    int priority;
};

struct atomic_notifier_head {
    struct notifier_block *head;
};

struct blocking_notifier_head {
    pthread_rwlock_t rwsem;
    struct notifier_block *head;
};

struct raw_notifier_head {
    struct notifier_block *head;
};

#define ATOMIC_INIT_NOTIFIER_HEAD(name) ((name)->head = nullptr)
#define BLOCKING_INIT_NOTIFIER_HEAD(name)                                                     \
    do {                                                                                      \
        pthread_rwlock_init(&(name)->rwsem, nullptr);                                         \
        (name)->head = nullptr;                                                               \
    } while (0)
#define RAW_INIT_NOTIFIER_HEAD(name) ((name)->head = nullptr)

#define ATOMIC_NOTIFIER_INIT(name) {nullptr}
#define BLOCKING_NOTIFIER_INIT(name) {PTHREAD_RWLOCK_INITIALIZER, nullptr}
#define RAW_NOTIFIER_INIT(name) {nullptr}

#define ATOMIC_NOTIFIER_HEAD(name) struct atomic_notifier_head name = ATOMIC_NOTIFIER_INIT(name)
#define BLOCKING_NOTIFIER_HEAD(name)                                                          \
    struct blocking_notifier_head name = BLOCKING_NOTIFIER_INIT(name)
#define RAW_NOTIFIER_HEAD(name) struct raw_notifier_head name = RAW_NOTIFIER_INIT(name)

#define NOTIFY_DONE 0x0000      // don't care
#define NOTIFY_OK 0x0001        // suits me
#define NOTIFY_STOP_MASK 0x8000 // don't call further
#define NOTIFY_BAD (NOTIFY_STOP_MASK | 0x0002) // bad/veto action
#define NOTIFY_STOP (NOTIFY_OK | NOTIFY_STOP_MASK) // clean way to return from the chain

// Encapsulates a negative errno in a notifier result and back.
static inline int notifier_from_errno(int err)
{
    if (err)
        return NOTIFY_STOP_MASK | (NOTIFY_OK - err);
    return NOTIFY_OK;
}

static inline int notifier_to_errno(int ret)
{
    ret &= ~NOTIFY_STOP_MASK;
    return ret > NOTIFY_OK ? NOTIFY_OK - ret : 0;
}

extern "C" {
// Registration returns 0; unregistration 0 or -ENOENT when the block is not on the chain.
int atomic_notifier_chain_register(struct atomic_notifier_head *nh, struct notifier_block *nb);
int atomic_notifier_chain_unregister(struct atomic_notifier_head *nh, struct notifier_block *nb);
int blocking_notifier_chain_register(struct blocking_notifier_head *nh, struct notifier_block *nb);
int blocking_notifier_chain_unregister(struct blocking_notifier_head *nh,
                                       struct notifier_block *nb);
int raw_notifier_chain_register(struct raw_notifier_head *nh, struct notifier_block *nb);
int raw_notifier_chain_unregister(struct raw_notifier_head *nh, struct notifier_block *nb);

// Call at most nr_to_call callbacks (-1: all) and count the calls made in *nr_calls (may be NULL).
// The result is the last callback's, or NOTIFY_DONE when none ran.
int __atomic_notifier_call_chain(struct atomic_notifier_head *nh, unsigned long val, void *v,
                                 int nr_to_call, int *nr_calls);
int atomic_notifier_call_chain(struct atomic_notifier_head *nh, unsigned long val, void *v);
int __blocking_notifier_call_chain(struct blocking_notifier_head *nh, unsigned long val, void *v,
                                   int nr_to_call, int *nr_calls);
int blocking_notifier_call_chain(struct blocking_notifier_head *nh, unsigned long val, void *v);
int __raw_notifier_call_chain(struct raw_notifier_head *nh, unsigned long val, void *v,
                              int nr_to_call, int *nr_calls);
int raw_notifier_call_chain(struct raw_notifier_head *nh, unsigned long val, void *v);
}
