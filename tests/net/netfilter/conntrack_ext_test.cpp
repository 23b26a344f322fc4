// The destructor's hooks for outside modules and the move of tracked connections to a new local
// address.
#include <string>
#include <vector>

#include "platform/kernel/printk.h"
#include "tests/net/netfilter/conntrack_fixture.h"
#include "tests/support/log_capture.h"

namespace {

std::vector<std::string> calls;
void connlimit_hook(struct nf_conn *ct) { calls.push_back("connlimit " + std::to_string(ntohs(ct->tuplehash[0].tuple.src.port))); }
void appmark_hook(struct nf_conn *ct) { calls.push_back("appmark " + std::to_string(ntohs(ct->tuplehash[0].tuple.src.port))); }

struct event {
    unsigned int events;
    struct nf_conn *ct;
    __be32 src;
    u32 portid;
    int report;
};
std::vector<event> events;
int record_event(unsigned int ev, struct nf_ct_event *item)
{
    events.push_back({ev, item->ct, item->ct->tuplehash[0].tuple.src.u3.ip, item->portid, item->report});
    return 0;
}
struct nf_ct_event_notifier recorder = {record_event};

} // namespace

TEST(ConntrackDestroy, HooksRunFirstInOrderOncePerConnection)
{
    conntrack_boot();
    // Without hooks a connection goes as usual.
    struct nf_conn *plain = make_conn(&init_net, false, 1, 2, 7);
    ASSERT_TRUE(nf_ct_delete(plain, 0, 0));
    EXPECT_EQ(0, count4(&init_net));

    connlimit_destroy_conntrack = connlimit_hook;
    appmark_destroy_conntrack = appmark_hook;
    struct nf_conn *a = make_conn(&init_net, false, 1, 2, 10);
    make_conn(&init_net, true, 1, 2, 11);
    // A reference still held: nothing is destroyed until it goes.
    atomic_inc(&a->ct_general.use);
    ASSERT_TRUE(nf_ct_delete(a, 0, 0));
    EXPECT_TRUE(calls.empty());
    nf_ct_put(a);
    EXPECT_EQ((std::vector<std::string>{"connlimit 10", "appmark 10"}), calls);
    EXPECT_EQ(1, count4(&init_net));

    // A template is destroyed through the same hooks, and was never counted.
    calls.clear();
    struct nf_conntrack_tuple o = tuple_of(false, 3, 4, 12, 80), r = invert(o);
    struct nf_conn *tmpl = nf_conntrack_alloc(&init_net, &o, &r, GFP_KERNEL);
    ASSERT_FALSE(IS_ERR(tmpl));
    atomic_dec(&init_net.ct.count); // templates are made uncounted on the platform
    set_bit(IPS_TEMPLATE_BIT, &tmpl->status);
    nf_ct_put(tmpl);
    EXPECT_EQ((std::vector<std::string>{"connlimit 12", "appmark 12"}), calls);
    EXPECT_EQ(1, count4(&init_net));

    // One hook alone.
    calls.clear();
    connlimit_destroy_conntrack = nullptr;
    struct nf_conn *b = make_conn(&init_net, false, 5, 6, 13);
    nf_ct_delete(b, 0, 0);
    EXPECT_EQ((std::vector<std::string>{"appmark 13"}), calls);
    appmark_destroy_conntrack = nullptr;
    kx_rcu_run_grace_period();
}

TEST(ConntrackChangeIp, MovesExactlyTheMatchingTuplesAndReportsThem)
{
    conntrack_boot();
    ASSERT_EQ(0, nf_conntrack_register_notifier(&init_net, &recorder));
    const __be32 lan = ip4(192, 168, 1, 1), wan_old = ip4(100, 64, 0, 7), wan_new = ip4(100, 64, 9, 9);
    const __be32 server = ip4(93, 184, 216, 34);
    // Outgoing from the old address (its original tuple matches), incoming to it (its reply tuple
    // matches), one that does not involve it, and an IPv6 one whose first word is the address.
    struct nf_conn *out = make_conn(&init_net, false, wan_old, server, 4000);
    struct nf_conn *in = make_conn(&init_net, false, server, wan_old, 5000, 22);
    struct nf_conn *other = make_conn(&init_net, false, lan, server, 6000);
    struct nf_conn *v6 = make_conn(&init_net, true, wan_old, server, 7000);
    struct nf_conntrack_tuple out_orig = out->tuplehash[IP_CT_DIR_ORIGINAL].tuple;
    struct nf_conntrack_tuple in_reply = in->tuplehash[IP_CT_DIR_REPLY].tuple;
    events.clear();
    log_reset();

    nf_conntrack_change_ip(wan_old, wan_new);
    EXPECT_TRUE(log_contains("nf_conntrack_change_ip 7004064 -> 9094064\n"));

    struct nf_conntrack_tuple out_new = out_orig, in_new = in_reply;
    out_new.src.u3.ip = wan_new;
    in_new.src.u3.ip = wan_new;
    EXPECT_FALSE(in_table(&init_net, out_orig));
    EXPECT_FALSE(in_table(&init_net, in_reply));
    EXPECT_TRUE(in_table(&init_net, out_new));
    EXPECT_TRUE(in_table(&init_net, in_new));
    // Only the matching tuple changed: the other direction keeps its addresses.
    EXPECT_EQ(wan_old, out->tuplehash[IP_CT_DIR_REPLY].tuple.dst.u3.ip);
    EXPECT_EQ(wan_old, in->tuplehash[IP_CT_DIR_ORIGINAL].tuple.dst.u3.ip);
    EXPECT_TRUE(in_table(&init_net, other->tuplehash[IP_CT_DIR_ORIGINAL].tuple));
    EXPECT_TRUE(test_bit(IPS_SRC_NAT_BIT, &out->status));
    EXPECT_TRUE(test_bit(IPS_SRC_NAT_BIT, &in->status));
    EXPECT_FALSE(test_bit(IPS_SRC_NAT_BIT, &other->status));
    // The first 32 bits decide, whatever the family.
    EXPECT_EQ(wan_new, v6->tuplehash[IP_CT_DIR_ORIGINAL].tuple.src.u3.all[0]);
    EXPECT_EQ(0x01000000u, v6->tuplehash[IP_CT_DIR_ORIGINAL].tuple.src.u3.all[3]);

    // A destroy then a new event per moved entry, without port id or report flag.
    ASSERT_EQ(6u, events.size());
    for (size_t i = 0; i < events.size(); i += 2) {
        EXPECT_EQ(1u << IPCT_DESTROY, events[i].events);
        EXPECT_EQ(1u << IPCT_NEW, events[i + 1].events);
        EXPECT_EQ(events[i].ct, events[i + 1].ct);
        EXPECT_EQ(0u, events[i].portid);
        EXPECT_EQ(0, events[i].report);
    }
    nf_conntrack_unregister_notifier(&init_net, &recorder);
}

TEST(ConntrackChangeIp, LogsRawNumbersAndSkipsZeroOrUnusedAddresses)
{
    conntrack_boot();
    ASSERT_EQ(0, nf_conntrack_register_notifier(&init_net, &recorder));
    struct nf_conn *ct = make_conn(&init_net, false, ip4(192, 168, 1, 1), ip4(8, 8, 8, 8), 1);
    events.clear();
    struct Case {
        __be32 oldip, newip;
        const char *line;
        size_t events;
    };
    const Case cases[] = {
        {ip4(192, 168, 1, 1), 0, "nf_conntrack_change_ip 101a8c0 -> 0\n", 0},
        {0, ip4(192, 168, 1, 1), "nf_conntrack_change_ip 0 -> 101a8c0\n", 0},
        {ip4(10, 0, 0, 9), ip4(10, 0, 0, 8), "nf_conntrack_change_ip 900000a -> 800000a\n", 0},
        // Old equal to new still rewrites, rehashes and reports.
        {ip4(192, 168, 1, 1), ip4(192, 168, 1, 1), "nf_conntrack_change_ip 101a8c0 -> 101a8c0\n", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        log_reset();
        events.clear();
        nf_conntrack_change_ip(c.oldip, c.newip);
        ASSERT_EQ(1, log_count(c.line));
        for (const printk_record &r : log_records()) {
            if (std::string(r.text) == c.line) {
                EXPECT_EQ(6, r.level);
            }
        }
        EXPECT_EQ(c.events, events.size());
        EXPECT_TRUE(in_table(&init_net, ct->tuplehash[IP_CT_DIR_ORIGINAL].tuple));
    }
    EXPECT_TRUE(test_bit(IPS_SRC_NAT_BIT, &ct->status));
    nf_conntrack_unregister_notifier(&init_net, &recorder);
}
