// The virtual clock, jiffies and their wrap, delays and sleeps, ktime and timers.
#include <gtest/gtest.h>

#include <vector>

#include "platform/kernel/bottom_half.h"
#include "platform/kernel/completion.h"
#include "platform/kernel/jiffies.h"
#include "platform/kernel/time.h"
#include "platform/kernel/timer.h"

TEST(Jiffies, StartBeforeTheWrapAndCompareAcrossIt)
{
    EXPECT_EQ(0u, kx_clock_now_ns());
    EXPECT_EQ(INITIAL_JIFFIES, jiffies);
    EXPECT_EQ(0xffff8ad0u, jiffies);

    const u32 before = jiffies;
    kx_clock_advance_jiffies(300 * HZ - 1);
    EXPECT_EQ(0xffffffffu, jiffies);
    kx_clock_advance_jiffies(2);
    EXPECT_EQ(1u, jiffies);
    EXPECT_EQ(0x100000001ull, get_jiffies_64());
    EXPECT_EQ((300ull * HZ + 1) * NSEC_PER_JIFFY, kx_clock_now_ns());

    struct Case { u32 a, b; bool after, after_eq; };
    const Case cases[] = {
        {1u, 0xffffffffu, true, true},          // just past the wrap
        {0xffffffffu, 1u, false, false},
        {jiffies, before, true, true},
        {5u, 5u, false, true},
        {0x7fffffffu, 0u, true, true},          // half the range: still after
        {0x80000001u, 0u, false, false},        // beyond half: reads as before
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b);
        EXPECT_EQ(c.after, time_after(c.a, c.b));
        EXPECT_EQ(c.after, time_before(c.b, c.a));
        EXPECT_EQ(c.after_eq, time_after_eq(c.a, c.b));
    }
}

TEST(Jiffies, ConversionsRoundUpAndSaturate)
{
    struct Case { u32 ms, jiffies; };
    const Case cases[] = {{0, 0}, {1, 1}, {10, 1}, {11, 2}, {1000, 100}, {0x7fffffffu, 214748365u},
                          {0x80000000u, MAX_JIFFY_OFFSET}, {0xffffffffu, MAX_JIFFY_OFFSET}};
    for (const Case &c : cases)
        EXPECT_EQ(c.jiffies, msecs_to_jiffies(c.ms)) << c.ms;
    EXPECT_EQ(1u, usecs_to_jiffies(1));
    EXPECT_EQ(2u, usecs_to_jiffies(10001));
    EXPECT_EQ(250u, jiffies_to_msecs(25));
}

TEST(Delays, MoveTheClockByTheirLength)
{
    struct Case { const char *name; void (*run)(); u64 ns; };
    const Case cases[] = {
        {"ndelay", [] { ndelay(300); }, 300},
        {"udelay", [] { udelay(7); }, 7000},
        {"mdelay", [] { mdelay(25); }, 25000000},
        {"msleep", [] { msleep(15); }, 15000000},
        {"msleep_interruptible", [] { EXPECT_EQ(0u, msleep_interruptible(3)); }, 3000000},
        {"usleep_range", [] { usleep_range(100, 200); }, 100000},
        {"ssleep", [] { ssleep(2); }, 2000000000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        u64 t0 = kx_clock_now_ns();
        c.run();
        EXPECT_EQ(c.ns, kx_clock_now_ns() - t0);
    }
    // jiffies follow the clock: 10 ms per tick, counted from INITIAL_JIFFIES.
    EXPECT_EQ(INITIAL_JIFFIES + (u32)(kx_clock_now_ns() / NSEC_PER_JIFFY), jiffies);
    EXPECT_EQ(ktime_get_ns(), local_clock());
}

TEST(Sleeps, PlainThreadTimeoutsRunOutInVirtualTime)
{
    u32 j0 = jiffies;
    __set_current_state(TASK_INTERRUPTIBLE);
    EXPECT_EQ(0, schedule_timeout(7));
    EXPECT_EQ(j0 + 7, jiffies);

    DECLARE_WAIT_QUEUE_HEAD(wq);
    j0 = jiffies;
    EXPECT_EQ(0, wait_event_timeout(wq, false, 12));
    EXPECT_EQ(j0 + 12, jiffies);
    EXPECT_EQ(5, wait_event_interruptible_timeout(wq, true, 5));
}

TEST(Ktime, ArithmeticAndWallClock)
{
    EXPECT_EQ(1500000000LL, ktime_to_ns(ktime_add_ns(ms_to_ktime(1000), 500000000)));
    EXPECT_EQ(-250LL, ktime_to_ms(ktime_sub(ms_to_ktime(750), ms_to_ktime(1000))));
    EXPECT_EQ(2000LL, ktime_us_delta(us_to_ktime(2500), us_to_ktime(500)));
    EXPECT_TRUE(ktime_after(ktime_set(1, 1), ktime_set(1, 0)));
    struct timespec64 ts = ktime_to_timespec64(-1);
    EXPECT_EQ(-1, ts.tv_sec);
    EXPECT_EQ(999999999L, ts.tv_nsec);

    EXPECT_EQ(KX_REAL_TIME_BASE, ktime_get_real_seconds());
    ssleep(3);
    EXPECT_EQ(3, ktime_get_seconds());
    EXPECT_EQ((u32)(KX_REAL_TIME_BASE + 3), get_seconds());
    kx_set_real_time_ns(1000LL * NSEC_PER_SEC);
    EXPECT_EQ(1000, ktime_get_real_seconds());
    EXPECT_EQ(3, ktime_get_seconds());
}

namespace {
struct probe {
    struct timer_list timer;
    int id;
    std::vector<std::pair<int, u32>> *log;
    bool softirq;
};

void probe_fire(struct timer_list *t)
{
    probe *p = from_timer(p, t, timer);
    p->log->push_back({p->id, jiffies});
    p->softirq = in_softirq() && in_serving_softirq() && !in_task();
}
} // namespace

TEST(Timers, FireInExpiryOrderWhenTheClockPasses)
{
    std::vector<std::pair<int, u32>> log;
    probe p[4];
    const u32 j0 = jiffies;
    const u32 delay[4] = {30, 10, 20, 10};
    for (int i = 0; i < 4; i++) {
        p[i] = {{}, i, &log, false};
        timer_setup(&p[i].timer, probe_fire, 0);
        EXPECT_EQ(0, mod_timer(&p[i].timer, j0 + delay[i]));
        EXPECT_TRUE(timer_pending(&p[i].timer));
    }
    kx_clock_advance_jiffies(9);
    EXPECT_TRUE(log.empty());
    kx_clock_advance_jiffies(1);
    ASSERT_EQ(2u, log.size());
    kx_clock_advance_jiffies(100);
    const std::vector<std::pair<int, u32>> expected = {
        {1, j0 + 10}, {3, j0 + 10}, {2, j0 + 20}, {0, j0 + 30}};
    EXPECT_EQ(expected, log);
    for (const probe &q : p) {
        EXPECT_TRUE(q.softirq);
        EXPECT_FALSE(timer_pending(&q.timer));
    }
    EXPECT_FALSE(in_softirq());
}

TEST(Timers, ModifyDeleteAndExpiryAcrossTheWrap)
{
    std::vector<std::pair<int, u32>> log;
    probe p = {{}, 7, &log, false};
    timer_setup(&p.timer, probe_fire, 0);

    // Armed just before the wrap for a time just after it.
    kx_clock_advance_jiffies(0xfffffffeu - jiffies);
    EXPECT_EQ(0xfffffffeu, jiffies);
    add_timer((p.timer.expires = 3, &p.timer));
    EXPECT_EQ(1, mod_timer(&p.timer, 2));       // earlier, still pending
    kx_clock_advance_jiffies(3);
    EXPECT_TRUE(log.empty());
    kx_clock_advance_jiffies(1);
    ASSERT_EQ(1u, log.size());
    EXPECT_EQ(2u, log[0].second);

    mod_timer(&p.timer, jiffies + 5);
    EXPECT_EQ(1, del_timer(&p.timer));
    EXPECT_EQ(0, del_timer_sync(&p.timer));
    kx_clock_advance_jiffies(10);
    EXPECT_EQ(1u, log.size());

    // A timer already due fires at the next step of the clock, even a busy one.
    mod_timer(&p.timer, jiffies - 1);
    udelay(1);
    EXPECT_EQ(2u, log.size());
}

TEST(Timers, DelayUnderASpinlockDefersThem)
{
    std::vector<std::pair<int, u32>> log;
    probe p = {{}, 1, &log, false};
    timer_setup(&p.timer, probe_fire, 0);
    mod_timer(&p.timer, jiffies + 1);
    preempt_disable(); // as inside spin_lock
    mdelay(20);
    preempt_enable();
    EXPECT_TRUE(log.empty());
    udelay(1);
    ASSERT_EQ(1u, log.size());
}

namespace {
struct completer {
    struct timer_list timer;
    struct completion done;
};
void complete_from_timer(struct timer_list *t)
{
    completer *c = from_timer(c, t, timer);
    complete(&c->done);
}
} // namespace

TEST(Completion, TimeoutCountsInVirtualJiffies)
{
    completer c;
    init_completion(&c.done);
    timer_setup(&c.timer, complete_from_timer, 0);
    u32 j0 = jiffies;
    mod_timer(&c.timer, j0 + 30);
    EXPECT_EQ(70u, wait_for_completion_timeout(&c.done, 100));
    EXPECT_EQ(j0 + 30, jiffies);

    j0 = jiffies;
    EXPECT_EQ(0u, wait_for_completion_timeout(&c.done, 25));
    EXPECT_EQ(j0 + 25, jiffies);

    complete_all(&c.done);
    wait_for_completion(&c.done);
    EXPECT_EQ(5u, wait_for_completion_timeout(&c.done, 5));
    EXPECT_TRUE(completion_done(&c.done));
    reinit_completion(&c.done);
    EXPECT_FALSE(try_wait_for_completion(&c.done));
}

namespace {
struct rearm {
    struct timer_list timer;
    int fired;
};
void rearm_now(struct timer_list *t)
{
    rearm *r = from_timer(r, t, timer);
    r->fired++;
    mod_timer(t, jiffies); // already due: waits for the next tick instead of spinning here
}
} // namespace

TEST(Timers, ReArmedForThePastFromItsCallbackFiresNextTick)
{
    rearm r = {{}, 0};
    timer_setup(&r.timer, rearm_now, 0);
    mod_timer(&r.timer, jiffies + 1);
    kx_clock_advance_jiffies(4);
    EXPECT_EQ(4, r.fired);
    EXPECT_EQ(jiffies + 1, r.timer.expires);
    del_timer_sync(&r.timer);
}
