// Routing rules: per namespace and family an ordered list of rules (by preference), the default
// rules a namespace starts with, the rule record of routing netlink and the rule messages.
// Adding and deleting over routing netlink and their notifications are the board kernel's
// (net/core/fib_rules.cpp).
// Partial: rules are kept and reported, never applied to a route look-up; selectors other than
// preference, table, action and protocol are not kept.
#pragma once

#include "platform/kernel/list.h"
#include "platform/kernel/refcount.h"
#include "platform/kernel/types.h"
#include "platform/net/net_namespace.h"
#include "platform/net/netlink.h"

#define AF_INET 2
#define AF_INET6 10

enum {
    RTM_NEWRULE = 32,
    RTM_DELRULE = 33,
    RTM_GETRULE = 34,
};

#define RTNLGRP_IPV4_RULE 8
#define RTNLGRP_IPV6_RULE 19

#define RTPROT_UNSPEC 0
#define RTPROT_REDIRECT 1
#define RTPROT_KERNEL 2
#define RTPROT_BOOT 3
#define RTPROT_STATIC 4

#define RT_TABLE_UNSPEC 0
#define RT_TABLE_DEFAULT 253
#define RT_TABLE_MAIN 254
#define RT_TABLE_LOCAL 255

#define FR_ACT_TO_TBL 1
#define FIB_RULE_PERMANENT 0x00000001

struct fib_rule_hdr {
    u8 family;
    u8 dst_len;
    u8 src_len;
    u8 tos;
    u8 table;
    u8 res1;
    u8 res2;
    u8 action;
    u32 flags;
};

enum {
    FRA_UNSPEC,
    FRA_DST,
    FRA_SRC,
    FRA_IIFNAME,
    FRA_GOTO,
    FRA_UNUSED2,
    FRA_PRIORITY,
    FRA_UNUSED3,
    FRA_UNUSED4,
    FRA_UNUSED5,
    FRA_FWMARK,
    FRA_FLOW,
    FRA_TUN_ID,
    FRA_SUPPRESS_IFGROUP,
    FRA_SUPPRESS_PREFIXLEN,
    FRA_TABLE,
    FRA_FWMASK,
    FRA_OIFNAME,
    FRA_PAD,
    FRA_L3MDEV,
    FRA_UID_RANGE,
    FRA_PROTOCOL,
    __FRA_MAX,
};
#define FRA_MAX (__FRA_MAX - 1)

struct fib_rule {
    struct list_head list;
    refcount_t refcnt;
    u32 pref;
    u32 table;
    u32 flags;
    u8 action;
    u8 proto;
    struct net *fr_net;
};

struct fib_rules_ops {
    int family;
    int nlgroup;
    struct list_head rules_list;
    struct net *fro_net;
};

extern "C" {
// A family's rule list of `net`; ERR_PTR(-ENOMEM).
struct fib_rules_ops *fib_rules_register(int family, int nlgroup, struct net *net);
// A rule the kernel makes (protocol RTPROT_KERNEL), without a notification.
int fib_default_rule_add(struct fib_rules_ops *ops, u32 pref, u32 table, u32 flags);
// The list of `family` in `net` (only IPv4 keeps one here), NULL for none.
struct fib_rules_ops *lookup_rules_ops(struct net *net, int family);
void fib_rule_put(struct fib_rule *rule);
// The preference a rule without one gets: one below the second rule's.
u32 fib_default_rule_pref(struct fib_rules_ops *ops);
// Links a rule by preference, after the rules of the same preference.
void fib_rule_link(struct fib_rules_ops *ops, struct fib_rule *rule);
// One rule message; -EMSGSIZE when it does not fit.
int fib_nl_fill_rule(struct sk_buff *skb, struct fib_rule *rule, u32 pid, u32 seq, int type,
                     int flags, struct fib_rules_ops *ops);
size_t fib_rule_nlmsg_size(void);
// Frees every rule of the list and the list itself (the caller has unlinked the rules' count).
void fib_rules_free_ops(struct fib_rules_ops *ops);

// IPv4 rules and tables of every namespace: set up at boot (or by a test) before use.
int ip_fib_init(void);
}
