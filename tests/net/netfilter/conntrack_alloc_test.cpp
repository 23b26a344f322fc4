// Connection-tracking allocation: the IPv4 and IPv6 counts through every path that makes or frees
// an entry, their sysctl files, and the rotating early drop of a full table with its reports.
#include <set>
#include <string>

#include "platform/kernel/printk.h"
#include "platform/kernel/ratelimit.h"
#include "platform/kernel/sysctl.h"
#include "platform/kernel/time.h"
#include "platform/modules/pktweave.h"
#include "tests/net/netfilter/conntrack_fixture.h"
#include "tests/platform/kernel/fs/fs_test_util.h"
#include "tests/support/log_capture.h"

namespace {

u32 bucket(struct nf_conn *ct, int dir)
{
    return scale_hash(hash_conntrack_raw(&ct->tuplehash[dir].tuple, nf_ct_net(ct)));
}

// The confirmed connections in the table, by walking every bucket (original directions only).
std::set<struct nf_conn *> table_conns()
{
    std::set<struct nf_conn *> out;
    for (u32 i = 0; i < nf_conntrack_htable_size; i++) {
        struct nf_conntrack_tuple_hash *h;
        struct hlist_nulls_node *n;
        hlist_nulls_for_each_entry(h, n, &nf_conntrack_hash[i], hnnode)
            if (h->tuple.dst.dir == IP_CT_DIR_ORIGINAL)
                out.insert(nf_ct_tuplehash_to_ctrack(h));
    }
    return out;
}

void drop(struct nf_conn *ct)
{
    ASSERT_TRUE(nf_ct_delete(ct, 0, 0));
}

} // namespace

TEST(ConntrackCount, FollowsIpv4AndIpv6ConnectionsInTheirFiles)
{
    conntrack_boot();
    struct nf_conn *v4[3], *v6[2];
    for (int i = 0; i < 3; i++)
        v4[i] = make_conn(&init_net, false, ip4(192, 168, 1, 10), ip4(10, 0, 0, 1), (u16)(1000 + i));
    for (int i = 0; i < 2; i++)
        v6[i] = make_conn(&init_net, true, 0x20010db8, 0x20010db9, (u16)(2000 + i));
    EXPECT_EQ("5\n", read_text("/proc/sys/net/netfilter/nf_conntrack_count"));
    EXPECT_EQ("2\n", read_text("/proc/sys/net/netfilter/nf_conntrack_count6"));

    drop(v6[0]);
    EXPECT_EQ(4, count4(&init_net));
    EXPECT_EQ(1, count6(&init_net));
    drop(v4[1]);
    EXPECT_EQ(3, count4(&init_net));
    EXPECT_EQ(1, count6(&init_net)) << "an IPv4 entry leaves the IPv6 count alone";
    drop(v4[0]);
    drop(v4[2]);
    drop(v6[1]);
    EXPECT_EQ("0\n", read_text("/proc/sys/net/netfilter/nf_conntrack_count"));
    EXPECT_EQ("0\n", read_text("/proc/sys/net/netfilter/nf_conntrack_count6"));
    kx_rcu_run_grace_period();
}

TEST(ConntrackCount, Ipv6CountIsReadOnlyAndLastInTheTable)
{
    conntrack_boot();
    make_conn(&init_net, true, 0x20010db8, 0x20010db9, 1);
    struct kstat st;
    ASSERT_EQ(0, kx_vfs_stat("/proc/sys/net/netfilter/nf_conntrack_count6", &st));
    EXPECT_EQ(0444u, st.mode & 0777);
    EXPECT_LT(write_text("/proc/sys/net/netfilter/nf_conntrack_count6", "7\n"), 0);
    EXPECT_EQ(-EACCES, kx_sysctl_write(&init_net, "net/netfilter/nf_conntrack_count6", "7"));
    EXPECT_EQ(1, count6(&init_net));

    struct ctl_table *t = kx_sysctl_header_table(init_net.ct.sysctl_header);
    while (t[1].procname)
        t++;
    EXPECT_STREQ("nf_conntrack_count6", t->procname);
    EXPECT_EQ((int)sizeof(int), t->maxlen);

    // The limit is the initial namespace's to change.
    EXPECT_EQ(3, write_text("/proc/sys/net/netfilter/nf_conntrack_max", "77\n"));
    EXPECT_EQ(77, nf_conntrack_max);
    EXPECT_EQ("77\n", read_text("/proc/sys/net/nf_conntrack_max"));
}

TEST(ConntrackCount, EachNamespaceCountsItsOwn)
{
    conntrack_boot();
    struct net *ns = copy_net_ns(CLONE_NEWNET, &init_user_ns, &init_net);
    ASSERT_FALSE(IS_ERR(ns));
    make_conn(ns, true, 0x20010db8, 0x20010db9, 1);
    make_conn(&init_net, false, ip4(10, 0, 0, 1), ip4(10, 0, 0, 2), 1);
    char buf[32];
    ASSERT_GT(kx_sysctl_read(ns, "net/netfilter/nf_conntrack_count6", buf, sizeof(buf)), 0);
    EXPECT_STREQ("1\n", buf);
    ASSERT_GT(kx_sysctl_read(ns, "net/netfilter/nf_conntrack_count", buf, sizeof(buf)), 0);
    EXPECT_STREQ("1\n", buf);
    EXPECT_EQ("0\n", read_text("/proc/sys/net/netfilter/nf_conntrack_count6"));
    EXPECT_EQ(-EACCES, kx_sysctl_write(ns, "net/netfilter/nf_conntrack_max", "5"));
    put_net(ns);
    EXPECT_EQ(1u, table_conns().size()) << "the namespace's entries went with it";
    kx_rcu_run_grace_period();
}

TEST(ConntrackEarlyDrop, FullTableDropsFromTheRotatingCursor)
{
    conntrack_boot();
    nf_conntrack_max = 4;
    early_drop_cursor = 0;
    std::set<struct nf_conn *> live;
    for (u16 i = 0; i < 4; i++)
        live.insert(make_conn(&init_net, i & 1, ip4(192, 168, 1, 2), ip4(8, 8, 8, 8), (u16)(100 + i)));
    for (int round = 0; round < 6; round++) {
        SCOPED_TRACE(round);
        // The victim: the connection with an entry in the first occupied bucket from the cursor.
        u32 size = nf_conntrack_htable_size, best = ~0u;
        struct nf_conn *victim = nullptr;
        for (struct nf_conn *ct : live) {
            for (int dir = 0; dir < 2; dir++) {
                u32 dist = (bucket(ct, dir) - early_drop_cursor % size + size) % size;
                if (dist < best) {
                    best = dist;
                    victim = ct;
                }
            }
        }
        u32 want_cursor = (early_drop_cursor % size + best) % size + 1;
        struct nf_conn *fresh = make_conn(&init_net, round & 1, ip4(192, 168, 1, 3), ip4(8, 8, 4, 4), (u16)(200 + round));
        ASSERT_NE(nullptr, fresh);
        EXPECT_EQ(want_cursor, early_drop_cursor);
        live.erase(victim);
        live.insert(fresh);
        EXPECT_EQ(live, table_conns());
        EXPECT_EQ(4, count4(&init_net));
        int v6 = 0;
        for (struct nf_conn *ct : live)
            v6 += nf_ct_l3num(ct) == NFPROTO_IPV6;
        EXPECT_EQ(v6, count6(&init_net));
    }
    kx_rcu_run_grace_period();
}

TEST(ConntrackEarlyDrop, NothingToDropRefusesLogsAndReportsOncePerMinute)
{
    conntrack_boot();
    kx_clock_advance_ns(61ull * 1000000000ull); // past both limits' windows, whatever ran before
    ASSERT_EQ(0, pktweave_load());
    nf_conntrack_max = 3;
    for (u16 i = 0; i < 3; i++)
        make_conn(&init_net, false, ip4(192, 168, 1, 2), ip4(8, 8, 8, 8), i, 80, true);
    log_reset();
    pktweave_events_clear();
    nf_conntrack_gc_early_drop = false;

    for (int i = 0; i < 12; i++) {
        int err = 0;
        EXPECT_EQ(nullptr, make_conn(&init_net, i & 1, ip4(192, 168, 1, 9), ip4(8, 8, 8, 8), (u16)i, 80, false, &err));
        EXPECT_EQ(-ENOMEM, err);
    }
    EXPECT_EQ(3, count4(&init_net));
    EXPECT_EQ(0, count6(&init_net));
    EXPECT_TRUE(nf_conntrack_gc_early_drop);
    // The kernel log as often as the network limit allows (10 in 5 s), the event once.
    EXPECT_EQ(10, log_count("nf_conntrack: table full, dropping packet.\n"));
    for (const printk_record &r : log_records()) {
        if (std::string(r.text) == "nf_conntrack: table full, dropping packet.\n") {
            EXPECT_EQ(4, r.level);
        }
    }
    ASSERT_EQ(1u, pktweave_event_count());
    EXPECT_STREQ("connection tracking table full", pktweave_event(0)->text);
    EXPECT_EQ(8u, pktweave_event(0)->desc->topic);
    EXPECT_EQ(2u, pktweave_event(0)->desc->level);
    EXPECT_EQ(0u, pktweave_event(0)->desc->spare);

    // Half a minute on: logged again, but the event waits for its own minute.
    kx_clock_advance_ns(30ull * 1000000000ull);
    EXPECT_EQ(nullptr, make_conn(&init_net, false, ip4(192, 168, 1, 9), ip4(8, 8, 8, 8), 99));
    EXPECT_EQ(1u, pktweave_event_count());
    kx_clock_advance_ns(31ull * 1000000000ull);
    EXPECT_EQ(nullptr, make_conn(&init_net, false, ip4(192, 168, 1, 9), ip4(8, 8, 8, 8), 98));
    EXPECT_EQ(2u, pktweave_event_count());
    EXPECT_EQ(12, log_count("nf_conntrack: table full, dropping packet.\n"));
    pktweave_unload();
}

TEST(ConntrackEarlyDrop, LimitZeroNeverDrops)
{
    conntrack_boot();
    nf_conntrack_max = 0;
    for (u16 i = 0; i < 50; i++)
        ASSERT_NE(nullptr, make_conn(&init_net, i & 1, ip4(10, 1, 1, 1), ip4(10, 2, 2, 2), i));
    EXPECT_EQ(50, count4(&init_net));
    EXPECT_EQ(25, count6(&init_net));
    EXPECT_EQ(50u, table_conns().size());
}

TEST(ConntrackEarlyDrop, CountedButUnhashedEntriesEndTheWalk)
{
    conntrack_boot();
    nf_conntrack_max = 2;
    struct nf_conntrack_tuple o = tuple_of(true, 1, 2, 3, 4), r = invert(o);
    struct nf_conn *a = nf_conntrack_alloc(&init_net, &o, &r, GFP_ATOMIC);
    struct nf_conn *b = nf_conntrack_alloc(&init_net, &o, &r, GFP_ATOMIC);
    ASSERT_FALSE(IS_ERR(a));
    ASSERT_FALSE(IS_ERR(b));
    // Nothing is in the table to drop: the look for an occupied bucket stops after one pass.
    struct nf_conn *c = nf_conntrack_alloc(&init_net, &o, &r, GFP_ATOMIC);
    EXPECT_EQ(-ENOMEM, PTR_ERR(c));
    EXPECT_EQ(2, count4(&init_net));
    EXPECT_EQ(2, count6(&init_net));
    nf_ct_put(a);
    nf_ct_put(b);
    EXPECT_EQ(0, count4(&init_net));
    EXPECT_EQ(0, count6(&init_net));
    kx_rcu_run_grace_period();
}

TEST(ConntrackCount, FailedAllocationLeavesBothCounts)
{
    conntrack_boot();
    make_conn(&init_net, true, 5, 6, 1);
    for (bool v6 : {true, false}) {
        kx_nf_ct_cache_fail_next(1);
        int err = 0;
        EXPECT_EQ(nullptr, make_conn(&init_net, v6, 7, 8, 2, 80, false, &err));
        EXPECT_EQ(-ENOMEM, err);
        EXPECT_EQ(1, count4(&init_net));
        EXPECT_EQ(1, count6(&init_net));
    }
}

TEST(ConntrackCount, FullTableUnderRepeatedAllocAndFreeStaysExact)
{
    conntrack_boot();
    nf_conntrack_max = 8;
    u32 seed = 12345;
    auto rnd = [&seed]() { return seed = seed * 1103515245u + 12345u, seed >> 16; };
    std::vector<struct nf_conn *> mine;
    for (int step = 0; step < 400; step++) {
        SCOPED_TRACE(step);
        std::set<struct nf_conn *> now = table_conns();
        u32 r = rnd();
        if (r % 5 == 0 && !now.empty()) {
            auto it = now.begin();
            std::advance(it, (long)(rnd() % now.size()));
            drop(*it);
        } else if (r % 7 == 0) {
            kx_nf_ct_cache_fail_next(1);
            make_conn(&init_net, r & 1, rnd(), 9, (u16)step);
        } else {
            // Some assured, so that some tries find nothing in their bucket and move on.
            make_conn(&init_net, r & 1, rnd(), 9, (u16)step, 80, (r & 6) == 6);
        }
        now = table_conns();
        int v6 = 0;
        for (struct nf_conn *ct : now)
            v6 += nf_ct_l3num(ct) == NFPROTO_IPV6;
        ASSERT_EQ((int)now.size(), count4(&init_net));
        ASSERT_EQ(v6, count6(&init_net));
        ASSERT_LE(count4(&init_net), 8);
    }
    kx_rcu_run_grace_period();
}
