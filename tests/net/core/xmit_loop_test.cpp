// Transmit loops: a driver that sends to its own queue again, seen by the transmit entry (the
// queue's lock owner, or a recursion depth above 10) and by the discipline-to-driver step. The
// packet is dropped; the event, the console line and the warning come at the rate limit's pace.
#include <gtest/gtest.h>

#include "platform/kernel/bug.h"
#include "platform/kernel/errno.h"
#include "platform/kernel/jiffies.h"
#include "platform/kernel/ratelimit.h"
#include "platform/modules/pktweave.h"
#include "tests/net/core/roads_fixture.h"
#include "tests/support/log_capture.h"

using namespace roads;

namespace {

int inner_rc;
int inner_calls;

// The driver hands a fresh packet back to its own device while it holds its queue's lock.
void resend_to_self(struct sk_buff *skb, struct net_device *dev)
{
    if (skb->mark == 1)
        return; // the inner packet itself, if it got through
    inner_calls++;
    struct sk_buff *inner = tx_packet(dev);
    inner->mark = 1;
    inner_rc = dev_queue_xmit(inner);
}

void classify_by_mark(struct sk_buff *skb, void *, u32 *cls) { cls[0] = skb->mark ? 7 : 0; }

int level_of(const char *text)
{
    for (const printk_record &r : log_records())
        if (strstr(r.text, text))
            return r.level;
    return -1;
}

} // namespace

// Every test starts a fresh rate-limit window and count: earlier tests of this process must not
// use up the burst a test counts on.
class TransmitLoop : public testing::Test {
protected:
    void SetUp() override
    {
        net_ratelimit_state.begin = 0;
        net_ratelimit_state.printed = 0;
        net_ratelimit_state.missed = 0;
        inner_calls = 0;
        inner_rc = 0;
    }
};

TEST_F(TransmitLoop, OwnerOfTheQueueLockIsALoopOnTheDirectWay)
{
    ASSERT_EQ(pktweave_load(), 0);
    log_reset();
    struct net_device *dev = make_dev("loop%d", false);
    drv(dev)->on_xmit = resend_to_self;
    unsigned int warns = kx_warn_count();
    int live = kx_skb_live();

    EXPECT_EQ(dev_queue_xmit(tx_packet(dev)), NETDEV_TX_OK);
    EXPECT_EQ(inner_calls, 1);
    EXPECT_EQ(inner_rc, -ENETDOWN);
    EXPECT_EQ(drv(dev)->log.size(), 1u); // only the outer packet reached the driver
    EXPECT_EQ(atomic_long_read(&dev->tx_dropped), 1);
    EXPECT_EQ(kx_skb_live(), live);
    EXPECT_EQ(level_of("Dead loop on virtual device loop0, fix it urgently!\n"), 2);
    EXPECT_EQ(kx_warn_count(), warns + 1);
    ASSERT_EQ(pktweave_event_count(), 1u);
    char want[64];
    snprintf(want, sizeof(want), "*%08x: tx loop on interface (1)", dev->ifindex);
    EXPECT_STREQ(pktweave_event(0)->text, want);
    EXPECT_EQ(pktweave_event(0)->desc->topic, 61u);
    EXPECT_EQ(pktweave_event(0)->desc->level, 2u);
    EXPECT_EQ(pktweave_event(0)->desc->spare, 0u);
    EXPECT_EQ(pktweave_event(0)->in_softirq, 1);
    free_dev(dev);
    pktweave_unload();
}

TEST_F(TransmitLoop, RecursionDepthTenStillSendsElevenIsALoop)
{
    struct net_device *dev = make_dev("r%d", false);
    struct Case { u16 depth; int rc; size_t sent; int dropped; };
    const Case cases[] = {{10, NETDEV_TX_OK, 1, 0}, {11, -ENETDOWN, 1, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.depth);
        log_reset();
        this_cpu_write(softnet_data.xmit.recursion, c.depth);
        EXPECT_EQ(dev_queue_xmit(tx_packet(dev)), c.rc);
        EXPECT_EQ(this_cpu_read(softnet_data.xmit.recursion), c.depth);
        EXPECT_EQ(drv(dev)->log.size(), c.sent);
        EXPECT_EQ(atomic_long_read(&dev->tx_dropped), c.dropped);
        EXPECT_EQ(log_count("Dead loop on virtual device"), c.dropped);
    }
    this_cpu_write(softnet_data.xmit.recursion, 0);
    free_dev(dev);
}

TEST_F(TransmitLoop, DisciplineToDriverStepDropsAndGoesOn)
{
    ASSERT_EQ(pktweave_load(), 0);
    log_reset();
    // The outer packet takes the direct way (class 0); the inner one is classified, queued in
    // the lockless discipline, and the run that follows meets the queue's own lock owner.
    struct net_device *dev = make_dev("sd%d", true);
    struct Qdisc *q = netdev_get_tx_queue(dev, 0)->qdisc;
    ASSERT_EQ(q->ops, &pfifo_fast_ops);
    dev_lockless_classify = classify_by_mark;
    q->lockless_classify_data = (void *)1;
    drv(dev)->on_xmit = resend_to_self;
    int live = kx_skb_live();
    unsigned int warns = kx_warn_count();

    EXPECT_EQ(dev_queue_xmit(tx_packet(dev)), NETDEV_TX_OK);
    EXPECT_EQ(inner_rc, NET_XMIT_SUCCESS); // queued: the discipline took it
    EXPECT_EQ(drv(dev)->log.size(), 1u);
    EXPECT_EQ(kx_skb_live(), live);        // and the step dropped it
    EXPECT_EQ(atomic_long_read(&dev->tx_dropped), 0);
    EXPECT_EQ(level_of("sch_direct_xmit: xmit loop on sd0\n"), 2);
    EXPECT_EQ(kx_warn_count(), warns + 1);
    ASSERT_EQ(pktweave_event_count(), 1u);
    char want[64];
    snprintf(want, sizeof(want), "*%08x: tx loop on interface (2)", dev->ifindex);
    EXPECT_STREQ(pktweave_event(0)->text, want);
    EXPECT_EQ(pktweave_event(0)->desc->topic, 61u);
    EXPECT_EQ(pktweave_event(0)->desc->level, 2u);

    q->lockless_classify_data = nullptr;
    dev_lockless_classify = nullptr;
    free_dev(dev);
    pktweave_unload();
}

TEST_F(TransmitLoop, ReportsFollowTheNetworkRateLimitDropsDoNot)
{
    ASSERT_EQ(pktweave_load(), 0);
    log_reset();
    struct net_device *dev = make_dev("rl%d", false);
    drv(dev)->on_xmit = resend_to_self;
    unsigned int warns = kx_warn_count();
    const int loops = net_ratelimit_state.burst + 5;
    for (int i = 0; i < loops; i++)
        dev_queue_xmit(tx_packet(dev));
    EXPECT_EQ(atomic_long_read(&dev->tx_dropped), loops);
    EXPECT_EQ(log_count("Dead loop on virtual device"), net_ratelimit_state.burst);
    EXPECT_EQ(kx_warn_count() - warns, (unsigned)net_ratelimit_state.burst);
    EXPECT_EQ(pktweave_event_count(), (unsigned)net_ratelimit_state.burst);
    free_dev(dev);
    pktweave_unload();
}
