// SYN flooding: the warning line at the default level, then the event, once per listening queue
// until its warned flag is reset; nothing when cookies are forced on.
#include <gtest/gtest.h>

#include "net/ipv4/tcp_input.h"
#include "platform/modules/pktweave.h"
#include "tests/support/log_capture.h"

namespace {

struct inet_connection_sock listener(u16 port)
{
    struct inet_connection_sock icsk = {};
    icsk.icsk_sk.sk_net = &init_net;
    icsk.icsk_sk.sk_num = port;
    return icsk;
}

bool line_before_event;

} // namespace

TEST(SynFlood, WarnsOncePerQueueWithLineThenEvent)
{
    struct Case { int syncookies; bool want_cookie; const char *line; };
    const Case cases[] = {
        {0, false, "TCP: Possible SYN flooding on tcp port 8080. Dropping request.  Check SNMP counters.\n"},
        {1, true, "TCP: Possible SYN flooding on tcp port 8080. Sending cookies.  Check SNMP counters.\n"},
        {2, true, nullptr},
    };
    ASSERT_EQ(pktweave_load(), 0);
    pktweave_set_event_hook([](const struct pktweave_event *) {
        line_before_event = log_contains("Possible SYN flooding");
    });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.syncookies);
        log_reset();
        pktweave_events_clear();
        line_before_event = false;
        init_net.ipv4.sysctl_tcp_syncookies = c.syncookies;
        struct inet_connection_sock icsk = listener(8080);
        EXPECT_EQ(tcp_syn_flood_action(&icsk.icsk_sk, "TCP"), c.want_cookie);
        EXPECT_EQ(tcp_syn_flood_action(&icsk.icsk_sk, "TCP"), c.want_cookie);
        if (!c.line) {
            EXPECT_EQ(log_records().size(), 0u);
            EXPECT_EQ(pktweave_event_count(), 0u);
            continue;
        }
        auto recs = log_records();
        ASSERT_EQ(recs.size(), 1u);
        EXPECT_STREQ(recs[0].text, c.line);
        EXPECT_FALSE(recs[0].level_given);
        ASSERT_EQ(pktweave_event_count(), 1u);
        EXPECT_STREQ(pktweave_event(0)->text, "possible SYN flooding on tcp port 8080");
        EXPECT_EQ(pktweave_event(0)->desc->topic, 10u);
        EXPECT_EQ(pktweave_event(0)->desc->level, 2u);
        EXPECT_TRUE(line_before_event);

        icsk.icsk_accept_queue.synflood_warned = 0; // the platform resets it
        tcp_syn_flood_action(&icsk.icsk_sk, "TCP");
        EXPECT_EQ(pktweave_event_count(), 2u);
    }
    pktweave_set_event_hook(nullptr);
    pktweave_unload();
}

TEST(SynFlood, WithoutLogModuleTheLineStillAppears)
{
    init_net.ipv4.sysctl_tcp_syncookies = 1;
    log_reset();
    struct inet_connection_sock icsk = listener(443);
    EXPECT_TRUE(tcp_syn_flood_action(&icsk.icsk_sk, "TCPv6"));
    EXPECT_EQ(log_count("TCPv6: Possible SYN flooding on tcp port 443. Sending cookies."), 1);
}
