// Connection-tracking tests: a set-up table with the per-namespace state, and connections made the
// way the packet path makes them (allocated, then confirmed into the table).
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "net/netfilter/nf_conntrack_core.h"
#include "platform/kernel/errno.h"
#include "platform/kernel/fs/vfs_api.h"
#include "platform/kernel/rcupdate.h"
#include "platform/kernel/slab.h"
#include "platform/net/byteorder.h"
#include "platform/net/netfilter/nf_conntrack.h"

// The table as after boot: registered once per process, emptied of what an earlier test left, and
// with the default limit and a fresh early-drop cursor.
inline void conntrack_boot()
{
    kx_vfs_init();
    ASSERT_EQ(0, nf_conntrack_standalone_init());
    nf_conntrack_cleanup_net(&init_net);
    kx_rcu_run_grace_period();
    nf_conntrack_max = 4 * (int)nf_conntrack_htable_size;
    early_drop_cursor = 0;
}

// IPv4 192.168.1.x addresses in network order; on these little-endian boards 192.168.1.1 is the
// number 0x0101a8c0.
inline __be32 ip4(u8 a, u8 b, u8 c, u8 d) { return (u32)a | (u32)b << 8 | (u32)c << 16 | (u32)d << 24; }

inline struct nf_conntrack_tuple tuple_of(bool v6, __be32 src, __be32 dst, u16 sport, u16 dport)
{
    struct nf_conntrack_tuple t;
    memset(&t, 0, sizeof(t));
    t.src.l3num = v6 ? NFPROTO_IPV6 : NFPROTO_IPV4;
    t.src.u3.all[0] = src;
    t.dst.u3.all[0] = dst;
    if (v6) {
        t.src.u3.all[3] = 0x01000000;
        t.dst.u3.all[3] = 0x02000000;
    }
    t.src.port = htons(sport);
    t.dst.port = htons(dport);
    t.dst.protonum = 6;
    return t;
}

inline struct nf_conntrack_tuple invert(const struct nf_conntrack_tuple &t)
{
    struct nf_conntrack_tuple r = t;
    r.src.u3 = t.dst.u3;
    r.dst.u3 = t.src.u3;
    r.src.port = t.dst.port;
    r.dst.port = t.src.port;
    return r;
}

// A confirmed connection of `net` from src:sport to dst:dport; the caller's reference is dropped,
// so the table holds the only one. NULL (with the allocation's error in *err) when refused.
inline struct nf_conn *make_conn(struct net *net, bool v6, __be32 src, __be32 dst, u16 sport,
                                 u16 dport = 80, bool assured = false, int *err = nullptr)
{
    struct nf_conntrack_tuple o = tuple_of(v6, src, dst, sport, dport), r = invert(o);
    struct nf_conn *ct = nf_conntrack_alloc(net, &o, &r, GFP_ATOMIC);
    if (IS_ERR(ct)) {
        if (err)
            *err = (int)PTR_ERR(ct);
        return nullptr;
    }
    ct->timeout = (u32)jiffies + 600 * HZ;
    if (assured)
        set_bit(IPS_ASSURED_BIT, &ct->status);
    EXPECT_EQ(0, nf_conntrack_hash_check_insert(ct));
    nf_ct_put(ct);
    return ct;
}

inline int count4(struct net *net) { return atomic_read(&net->ct.count); }
inline int count6(struct net *net) { return atomic_read(&net->ct.ct_count6); }

// Whether a tuple is in the table (the found reference is dropped again).
inline bool in_table(struct net *net, const struct nf_conntrack_tuple &t)
{
    struct nf_conntrack_tuple_hash *h = nf_conntrack_find_get(net, &t);
    if (!h)
        return false;
    nf_ct_put(nf_ct_tuplehash_to_ctrack(h));
    return true;
}
