// Credentials as far as the network code asks for them: user namespaces with their owner and
// parent, and per task an effective capability set and the user namespace it belongs to.
#pragma once

#include "platform/kernel/atomic.h"
#include "platform/kernel/types.h"

#define CAP_NET_BIND_SERVICE 10
#define CAP_NET_BROADCAST 11
#define CAP_NET_ADMIN 12
#define CAP_NET_RAW 13
#define CAP_SYS_ADMIN 21
#define CAP_LAST_CAP 37

typedef u64 kernel_cap_t;
#define CAP_TO_MASK(cap) (1ull << (cap))
#define CAP_FULL_SET ((1ull << (CAP_LAST_CAP + 1)) - 1)

typedef struct { u32 val; } kuid_t;
#define GLOBAL_ROOT_UID ((kuid_t){0})
static inline bool uid_eq(kuid_t a, kuid_t b) { return a.val == b.val; }

struct user_namespace {
    struct user_namespace *parent;
    int level;
    kuid_t owner;
    refcount_t count;
};

// The credentials of one task (one host thread here).
struct cred {
    kuid_t euid;
    kernel_cap_t cap_effective;
    struct user_namespace *user_ns;
};

extern "C" {
extern struct user_namespace init_user_ns;

const struct cred *current_cred(void);
static inline struct user_namespace *current_user_ns(void) { return current_cred()->user_ns; }

// As on the platform: a task has a capability in `ns` when `ns` is its own namespace and the
// capability is in its effective set, or when it owns `ns` or one of ns's ancestors below its own.
bool ns_capable(struct user_namespace *ns, int cap);
bool capable(int cap);

// A child namespace of `parent` owned by `owner`; NULL without memory. put_user_ns drops it.
struct user_namespace *kx_user_ns_create(struct user_namespace *parent, kuid_t owner);
struct user_namespace *get_user_ns(struct user_namespace *ns);
void put_user_ns(struct user_namespace *ns);

// Test control: the current task's credentials (uid, effective set, namespace).
void kx_set_current_cred(kuid_t euid, kernel_cap_t caps, struct user_namespace *ns);
}
