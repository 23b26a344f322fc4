// Network namespaces: the initial one and others made later, each with its own device list,
// interface index counter and the IPv4 settings the stack reads, and the per-namespace operations
// that subsystems register (pernet_operations).
#pragma once

#include "platform/kernel/list.h"
#include "platform/kernel/refcount.h"
#include "platform/kernel/spinlock.h"
#include "platform/kernel/types.h"
#include "platform/net/capability.h"
#include "platform/net/netns_conntrack.h"

struct net_device;
struct proc_dir_entry;

struct fib_rules_ops;
struct fib_table;
struct neigh_table;
struct nf_hook_entries;
struct xfrm_policy;

// The TCP listening counters of the namespace's SNMP statistics (LINUX_MIB_*).
struct netns_tcp_mib {
    u32 listen_overflows, listen_drops;
    u32 tcp_reqq_full_drop, tcp_reqq_full_do_cookies, syncookies_sent;
};

struct netns_ipv4 {
    int sysctl_tcp_syncookies; // 1 by default; 2 forces cookies on
    struct netns_tcp_mib tcp_mib;
    int sysctl_ip_fwd_use_pmtu; // forwarding uses the learned path MTU; 0 by default
    struct fib_rules_ops *rules_ops; // the IPv4 routing rules (platform/net/fib_rules.h)
    struct fib_table *fib_tables;    // the routing tables by id, a short chain
};

// Netfilter hook tables by family and hook point (platform/net/netfilter.h).
#define KX_NFPROTO_NUMPROTO 13
#define KX_NF_MAX_HOOKS 8
struct netns_nf {
    struct nf_hook_entries *hooks[KX_NFPROTO_NUMPROTO][KX_NF_MAX_HOOKS];
};

// IPsec policies (platform/net/xfrm.h): every policy of the namespace, linked or dead, and the
// count per direction (the socket directions follow the three main ones).
#define KX_XFRM_POLICY_SLOTS 6
struct netns_xfrm {
    struct xfrm_policy *policy_all; // chain of linked policies, newest first
    unsigned int policy_count[KX_XFRM_POLICY_SLOTS];
    u32 policy_idx_generator;
    spinlock_t xfrm_policy_lock; // taken with bottom halves disabled
};

struct net {
    refcount_t passive;
    refcount_t count;
    struct list_head list; // link of net_namespace_list
    struct user_namespace *user_ns;
    struct proc_dir_entry *proc_net;
    struct list_head dev_base_head;
    struct net_device *loopback_dev;
    int ifindex; // last interface index given out
    u32 dev_base_seq;
    struct netns_ipv4 ipv4;
    struct netns_nf nf;
    struct netns_xfrm xfrm;
    struct netns_ct ct;
};

#define CLONE_NEWNET 0x40000000

struct pernet_operations {
    struct list_head list;
    int (*init)(struct net *net);
    void (*exit)(struct net *net);
};

extern "C" {
extern struct net init_net;
// Every namespace, the initial one first; walked under RTNL (or net_rwsem on the platform).
extern struct list_head net_namespace_list;

// A new namespace owned by `user_ns` when flags has CLONE_NEWNET (else old_net with a reference);
// ERR_PTR(-ENOMEM) without memory, or the error of a pernet init, after the inits done are undone.
struct net *copy_net_ns(unsigned long flags, struct user_namespace *user_ns, struct net *old_net);
// Dropping the last reference runs the pernet exits (last registered first) and frees it.
void put_net(struct net *net);

// The init runs for every namespace that exists and then for each new one; the exit for each
// namespace that goes, and for all at unregistration.
int register_pernet_subsys(struct pernet_operations *ops);
void unregister_pernet_subsys(struct pernet_operations *ops);
int register_pernet_device(struct pernet_operations *ops);
void unregister_pernet_device(struct pernet_operations *ops);
}

static inline struct net *get_net(struct net *net)
{
    refcount_inc(&net->count);
    return net;
}
static inline bool net_eq(const struct net *a, const struct net *b) { return a == b; }

#define for_each_net(VAR) list_for_each_entry(VAR, &net_namespace_list, list)
