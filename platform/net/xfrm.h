// IPsec policies as far as the stack keeps them: a namespace's linked policies with a count per
// direction (socket policies count in the directions after the three main ones), policies of a
// socket, insertion, deletion and the reference that keeps a policy record alive. The list code
// is the board kernel's (net/xfrm/xfrm_policy.cpp).
// Partial: no states, templates, look-ups or the policy hash tables; a policy matches another for
// replacement by selector, type, interface id and priority.
#pragma once

#include "platform/kernel/refcount.h"
#include "platform/kernel/types.h"
#include "platform/net/net_namespace.h"

enum {
    XFRM_POLICY_IN = 0,
    XFRM_POLICY_OUT = 1,
    XFRM_POLICY_FWD = 2,
    XFRM_POLICY_MASK = 3,
    XFRM_POLICY_MAX = 3,
};
static_assert(2 * XFRM_POLICY_MAX == KX_XFRM_POLICY_SLOTS, "");

#define XFRM_POLICY_TYPE_MAIN 0
#define XFRM_POLICY_ALLOW 0
#define XFRM_POLICY_BLOCK 1

struct xfrm_selector {
    __be32 daddr;
    __be32 saddr;
    __be16 dport;
    __be16 sport;
    u16 family;
    u8 prefixlen_d;
    u8 prefixlen_s;
    u8 proto;
    int ifindex;
};

struct xfrm_policy {
    struct xfrm_policy *next; // link of the namespace's chain while linked
    struct net *xp_net;
    refcount_t refcnt;
    bool linked;
    bool dead;
    u32 priority;
    u32 index;
    u32 if_id;
    u8 type;
    u8 action;
    struct xfrm_selector selector;
};

struct sock;

// The two socket policies (in, out) of a socket; the platform keeps them in struct sock.
struct xfrm_sock_policies {
    struct xfrm_policy *sk_policy[2];
};

extern "C" {
// A fresh policy of `net` with one reference, not linked.
struct xfrm_policy *xfrm_policy_alloc(struct net *net, gfp_t gfp);
void xfrm_policy_destroy(struct xfrm_policy *policy);
// Marks a policy dead (unlinked for good) and drops the list's reference.
void xfrm_policy_kill(struct xfrm_policy *policy);

// The namespace's policy list (net/xfrm/xfrm_policy.cpp). Under no lock; they take the
// namespace's policy lock themselves.
int xfrm_policy_insert(int dir, struct xfrm_policy *policy, int excl);
int xfrm_policy_delete(struct xfrm_policy *pol, int dir);
// Sets (or with pol NULL clears) a socket's policy of direction dir (IN or OUT).
int xfrm_sk_policy_insert(struct xfrm_sock_policies *sp, struct net *net, int dir, struct xfrm_policy *pol);
// Copies a socket's policies to a new socket, as a socket accepted or cloned does.
int __xfrm_sk_clone_policy(struct xfrm_sock_policies *to, const struct xfrm_sock_policies *from, struct net *net);
// Drops a socket's policies, as a socket that goes does.
void xfrm_sk_free_policy(struct xfrm_sock_policies *sp, struct net *net);
}

static inline void xfrm_pol_hold(struct xfrm_policy *policy) { refcount_inc(&policy->refcnt); }
static inline void xfrm_pol_put(struct xfrm_policy *policy)
{
    if (refcount_dec_and_test(&policy->refcnt))
        xfrm_policy_destroy(policy);
}
static inline struct net *xp_net(const struct xfrm_policy *xp) { return xp->xp_net; }
