// The SYN queue of a listener and SYN flooding: the warning line at the default level, then the
// event, once per listening queue until its warned flag is reset; nothing when cookies are forced on.
#include <gtest/gtest.h>

#include "net/ipv4/tcp_input.h"
#include "platform/modules/pktweave.h"
#include "tests/support/log_capture.h"

namespace {

// Zeroing the socket also leaves synflood_warned at 0, so a new listener counts as one that has
// not warned yet. sk_net ties it to init_net, where the tests set the cookie mode and read the
// counters.
struct inet_connection_sock listener(u16 port)
{
    struct inet_connection_sock icsk = {};
    icsk.icsk_sk.sk_net = &init_net;
    icsk.icsk_sk.sk_num = port;
    return icsk;
}

// The event hook's lambda captures nothing, so it leaves its finding in a variable outside the
// test body.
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
        // This runs while the event is being raised, so finding the text here means the log line
        // was written first. The counts checked below could not show that order.
        line_before_event = log_contains("Possible SYN flooding");
    });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.syncookies);
        log_reset();
        pktweave_events_clear();
        // Without this reset, a true left by the case before would satisfy the order check for
        // this one.
        line_before_event = false;
        init_net.ipv4.sysctl_tcp_syncookies = c.syncookies;
        struct inet_connection_sock icsk = listener(8080);
        EXPECT_EQ(tcp_syn_flood_action(&icsk.icsk_sk, "TCP"), c.want_cookie);
        // The repeated call must return the same answer but add neither a line nor an event: the
        // counts below still expect one of each.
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
        // The two calls above raised one event between them. With the flag cleared, this third
        // call raises another, which makes 2.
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
    // The caller's protocol name becomes the prefix of the line. pktweave is not loaded by this
    // test, so the line cannot depend on it.
    EXPECT_EQ(log_count("TCPv6: Possible SYN flooding on tcp port 443. Sending cookies."), 1);
}

TEST(SynQueue, AFullQueueRunsTheFloodActionAndCounts)
{
    struct Case {
        int syncookies;
        // With cookies at 0, SYNs 1 and 2 fill the queue and 3 and 4 are dropped: qlen 2, drops 2,
        // full_drop 2. At 1, the last two get cookies instead and are neither queued nor dropped.
        // The warned flag keeps both modes to one line for two overflows.
        int qlen, drops, cookies, full_drop, full_cookies, lines;
    };
    // Four SYNs for a listener with a backlog of 2.
    const Case cases[] = {
        {0, 2, 2, 0, 2, 0, 1},
        {1, 2, 0, 2, 0, 2, 1},
        {2, 0, 0, 4, 0, 4, 0}, // cookies forced: nothing queued, no warning
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.syncookies);
        init_net.ipv4.sysctl_tcp_syncookies = c.syncookies;
        log_reset();
        // init_net's counters run on across cases and tests, so a copy is taken here and the
        // checks compare differences. sk_drops needs none, because the listener is new.
        const struct netns_tcp_mib before = init_net.ipv4.tcp_mib;
        struct inet_connection_sock icsk = listener(8080);
        icsk.icsk_sk.sk_max_ack_backlog = 2;
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(tcp_conn_request(&tcp_request_sock_ops, &icsk.icsk_sk, nullptr), 0);
        const struct netns_tcp_mib &mib = init_net.ipv4.tcp_mib;
        EXPECT_EQ(inet_csk_reqsk_queue_len(&icsk.icsk_sk), c.qlen);
        EXPECT_EQ(atomic_read(&icsk.icsk_sk.sk_drops), c.drops);
        EXPECT_EQ(mib.listen_drops - before.listen_drops, (u32)c.drops);
        EXPECT_EQ(mib.syncookies_sent - before.syncookies_sent, (u32)c.cookies);
        EXPECT_EQ(mib.tcp_reqq_full_drop - before.tcp_reqq_full_drop, (u32)c.full_drop);
        EXPECT_EQ(mib.tcp_reqq_full_do_cookies - before.tcp_reqq_full_do_cookies, (u32)c.full_cookies);
        EXPECT_EQ(log_count("TCP: Possible SYN flooding on tcp port 8080."), c.lines);
    }
    // The setting is shared by the tests in this program, so the forced mode of the last case must
    // not stay behind.
    init_net.ipv4.sysctl_tcp_syncookies = 1;
}

TEST(SynQueue, RoomComesBackAndAFullAcceptQueueDrops)
{
    init_net.ipv4.sysctl_tcp_syncookies = 0;
    struct inet_connection_sock icsk = listener(22);
    icsk.icsk_sk.sk_max_ack_backlog = 1;
    tcp_conn_request(&tcp_request_sock_ops, &icsk.icsk_sk, nullptr);
    // The backlog of 1 is already used up by the first SYN, so this one is dropped with cookies
    // off.
    tcp_conn_request(&tcp_request_sock_ops, &icsk.icsk_sk, nullptr);
    EXPECT_EQ(inet_csk_reqsk_queue_len(&icsk.icsk_sk), 1);
    reqsk_queue_removed(&icsk.icsk_sk, true);
    tcp_conn_request(&tcp_request_sock_ops, &icsk.icsk_sk, nullptr);
    EXPECT_EQ(inet_csk_reqsk_queue_len(&icsk.icsk_sk), 1);
    // Two requests were queued in all and one was removed. A count of 1 shows that the removal
    // lowered young along with the queue length.
    EXPECT_EQ(atomic_read(&icsk.icsk_accept_queue.young), 1);
    EXPECT_EQ(atomic_read(&icsk.icsk_sk.sk_drops), 1);

    // The SYN queue is emptied first, so the drop that follows can come from nothing but the
    // accept queue.
    reqsk_queue_removed(&icsk.icsk_sk, true);
    icsk.icsk_sk.sk_ack_backlog = 2; // more waiting for accept than the backlog
    u32 overflows = init_net.ipv4.tcp_mib.listen_overflows;
    tcp_conn_request(&tcp_request_sock_ops, &icsk.icsk_sk, nullptr);
    EXPECT_EQ(init_net.ipv4.tcp_mib.listen_overflows, overflows + 1);
    EXPECT_EQ(inet_csk_reqsk_queue_len(&icsk.icsk_sk), 0);
    // One drop is from the full SYN queue earlier, the other from the full accept queue.
    EXPECT_EQ(atomic_read(&icsk.icsk_sk.sk_drops), 2);
    init_net.ipv4.sysctl_tcp_syncookies = 1;
}
