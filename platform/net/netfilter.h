// Netfilter hooks: per namespace, family and hook point a table of hook functions sorted by
// priority, grown and shrunk as registrations come and go (copy, publish, free after a grace
// period), and the walk of a table over a packet. Registration itself is the board kernel's
// (net/netfilter/core.cpp); the table handling below is the platform's.
// Partial: no device hooks (NFPROTO_NETDEV ingress), no queueing to user space, no per-hook keys.
#pragma once

#include "platform/kernel/mutex.h"
#include "platform/kernel/types.h"
#include "platform/net/net_namespace.h"

struct sk_buff;
struct net_device;
struct sock;

enum {
    NFPROTO_UNSPEC = 0,
    NFPROTO_INET = 1, // IPv4 and IPv6 together: registers in both
    NFPROTO_IPV4 = 2,
    NFPROTO_ARP = 3,
    NFPROTO_NETDEV = 5,
    NFPROTO_BRIDGE = 7,
    NFPROTO_IPV6 = 10,
    NFPROTO_DECNET = 12,
    NFPROTO_NUMPROTO,
};
static_assert(NFPROTO_NUMPROTO == KX_NFPROTO_NUMPROTO, "");

enum nf_inet_hooks {
    NF_INET_PRE_ROUTING,
    NF_INET_LOCAL_IN,
    NF_INET_FORWARD,
    NF_INET_LOCAL_OUT,
    NF_INET_POST_ROUTING,
    NF_INET_NUMHOOKS,
};
static_assert(NF_INET_NUMHOOKS <= KX_NF_MAX_HOOKS, "");

#define NF_DROP 0
#define NF_ACCEPT 1
#define NF_STOLEN 2
#define NF_VERDICT_MASK 0x000000ff

// Most entries one table holds.
#define MAX_HOOK_COUNT 1024

struct nf_hook_state {
    unsigned int hook;
    u8 pf;
    struct net_device *in;
    struct net_device *out;
    struct sock *sk;
    struct net *net;
    int (*okfn)(struct net *, struct sock *, struct sk_buff *);
};

typedef unsigned int nf_hookfn(void *priv, struct sk_buff *skb, const struct nf_hook_state *state);

struct nf_hook_ops {
    nf_hookfn *hook;
    struct net_device *dev;
    void *priv;
    u8 pf;
    unsigned int hooknum;
    int priority;
};

struct nf_hook_entry {
    nf_hookfn *hook;
    void *priv;
};

// num_hook_entries entries, then as many pointers to their registrations.
struct nf_hook_entries {
    u16 num_hook_entries;
    struct nf_hook_entry hooks[];
};

static inline const struct nf_hook_ops **nf_hook_entries_get_hook_ops(const struct nf_hook_entries *e)
{
    return (const struct nf_hook_ops **)(void *)&e->hooks[e->num_hook_entries];
}

extern "C" {
// Serialises every change of every table.
extern struct mutex nf_hook_mutex;

// Where the table of (net, pf, hooknum) hangs; NULL for a family or hook point without one.
struct nf_hook_entries **nf_hook_entry_head(struct net *net, int pf, unsigned int hooknum,
                                            struct net_device *dev);
// A copy of old with reg added in priority order; ERR_PTR(-ENOMEM), or -E2BIG at MAX_HOOK_COUNT.
struct nf_hook_entries *nf_hook_entries_grow(const struct nf_hook_entries *old,
                                             const struct nf_hook_ops *reg);
// Makes reg's entry in old inert (it accepts everything until the table shrinks); false when reg
// is not in old.
bool nf_remove_net_hook(struct nf_hook_entries *old, const struct nf_hook_ops *reg);
// Publishes at *pp a copy of old without inert entries (NULL when none is left); returns the
// table to free after a grace period, or NULL when nothing changed.
struct nf_hook_entries *__nf_hook_entries_try_shrink(struct nf_hook_entries *old,
                                                     struct nf_hook_entries **pp);
// Frees a table once no reader can see it any more.
void nf_hook_entries_free(struct nf_hook_entries *e);

// Runs the hooks of (net, pf, hook) over skb: 1 when all accept (the caller goes on), 0 when a
// hook stole it, -EPERM when one dropped it (freed).
int nf_hook(u8 pf, unsigned int hook, struct net *net, struct sock *sk, struct sk_buff *skb,
            struct net_device *in, struct net_device *out,
            int (*okfn)(struct net *, struct sock *, struct sk_buff *));
// Runs okfn when the hooks let the packet through.
int NF_HOOK(u8 pf, unsigned int hook, struct net *net, struct sock *sk, struct sk_buff *skb,
            struct net_device *in, struct net_device *out,
            int (*okfn)(struct net *, struct sock *, struct sk_buff *));

// Registration (net/netfilter/core.cpp).
int nf_register_net_hook(struct net *net, const struct nf_hook_ops *reg);
void nf_unregister_net_hook(struct net *net, const struct nf_hook_ops *reg);
int nf_register_net_hooks(struct net *net, const struct nf_hook_ops *reg, unsigned int n);
void nf_unregister_net_hooks(struct net *net, const struct nf_hook_ops *reg, unsigned int n);
}
