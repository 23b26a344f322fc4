// Kernel threads on the virtual clock: started asleep, woken by time or by a wake-up, stopped.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/kernel/completion.h"
#include "platform/kernel/jiffies.h"
#include "platform/kernel/kthread.h"
#include "platform/kernel/time.h"
#include "platform/kernel/timer.h"

namespace {

// Runs kernel threads against a virtual clock that the test moves forward itself, so the number of
// wake-ups can be predicted exactly. Each thread function reports through a record owned by the
// test, such as this one, and the test reads it after advancing the clock. kthread_stop ends each
// thread and hands back its return value, or -EINTR if the function never ran or never returned.
struct ticker {
    volatile int wakes;
    volatile u32 last_jiffies;
    int pid;
    char comm[TASK_COMM_LEN];
    u32 flags;
};

// Sleeps 10 jiffies at a time until told to stop; returns the number of wake-ups plus 1000.
int ticker_fn(void *arg)
{
    ticker *t = (ticker *)arg;
    t->pid = current->pid;
    memcpy(t->comm, current->comm, TASK_COMM_LEN);
    t->flags = current->flags;
    while (!kthread_should_stop()) {
        schedule_timeout_interruptible(10);
        // kthread_stop cuts the sleep short. Leaving here keeps that wake-up out of the count, so
        // 1006 is returned after six timed ones.
        if (kthread_should_stop())
            break;
        t->wakes = t->wakes + 1;
        t->last_jiffies = jiffies;
    }
    return 1000 + t->wakes;
}

} // namespace

TEST(Kthread, WakesWhenTheClockHasAdvancedAndStops)
{
    ticker t = {};
    struct task_struct *k = kthread_run(ticker_fn, &t, "ticker-%d", 3);
    ASSERT_FALSE(IS_ERR(k));
    EXPECT_STREQ("ticker-3", k->comm);
    const u32 j0 = jiffies;

    kx_clock_advance_jiffies(9);
    EXPECT_EQ(0, t.wakes);
    kx_clock_advance_jiffies(1);
    EXPECT_EQ(1, t.wakes);
    EXPECT_EQ(j0 + 10, t.last_jiffies);
    // The clock is now at j0 + 45. Wake-ups came at 20, 30 and 40 after the first at 10, and the
    // next is due at 50.
    kx_clock_advance_jiffies(35);
    EXPECT_EQ(4, t.wakes);
    EXPECT_EQ(j0 + 40, t.last_jiffies);

    // A plain thread's sleep drives the kthread too.
    msleep(200);
    // The fifth and sixth wake-ups fall at j0 + 50 and j0 + 60, both within the 200 ms sleep.
    EXPECT_EQ(6, t.wakes);

    EXPECT_STREQ("ticker-3", t.comm);
    EXPECT_NE(kx_current_pid(), t.pid);
    EXPECT_EQ(k->pid, t.pid);
    EXPECT_TRUE(t.flags & PF_KTHREAD);
    EXPECT_FALSE(current->flags & PF_KTHREAD);

    EXPECT_EQ(1006, kthread_stop(k)); // woken out of its sleep, not at its end
    EXPECT_EQ(6, t.wakes);
}

namespace {
int record_run(void *arg)
{
    *(volatile bool *)arg = true;
    return 5;
}
} // namespace

TEST(Kthread, CreatedAsleepUntilWokenAndStoppedBeforeItRan)
{
    volatile bool ran = false;
    struct task_struct *k = kthread_create(record_run, (void *)&ran, "idle");
    ASSERT_FALSE(IS_ERR(k));
    // Passing time does not start a created thread; it needs wake_up_process.
    kx_clock_advance_jiffies(100);
    EXPECT_FALSE(ran);
    EXPECT_EQ(-EINTR, kthread_stop(k));
    EXPECT_FALSE(ran);

    k = kthread_create(record_run, (void *)&ran, "once");
    wake_up_process(k);
    // Once woken, the function runs to its end even though the stop follows at once, so its own
    // result comes back.
    EXPECT_EQ(5, kthread_stop(k));
    EXPECT_TRUE(ran);
}

namespace {
struct waiter {
    struct completion never;
    struct completion started;
};

int wait_forever(void *arg)
{
    waiter *w = (waiter *)arg;
    // Tells the test that the function has been entered, so the stop meets a running thread and
    // not one that never started.
    complete(&w->started);
    wait_for_completion(&w->never); // not interruptible, nobody completes it
    return 0;
}

// The background-thread pattern: an on-stack timer wakes the sleeping thread.
struct timed_loop {
    volatile int rounds;
};

struct wake_timer {
    struct timer_list timer;
    struct task_struct *task;
};

void wake_owner(struct timer_list *t)
{
    // Goes from the embedded timer back to the record around it, which is how the callback finds
    // the task to wake.
    wake_timer *w = from_timer(w, t, timer);
    wake_up_process(w->task);
}

int timer_loop_fn(void *arg)
{
    timed_loop *l = (timed_loop *)arg;
    wake_timer w;
    w.task = current;
    timer_setup_on_stack(&w.timer, wake_owner, 0);
    while (!kthread_should_stop()) {
        w.timer.expires = jiffies + 6;
        // The state is set before the timer is armed. If the timer fires before schedule(), the
        // wake-up makes the task runnable again and is not lost.
        set_current_state(TASK_INTERRUPTIBLE);
        add_timer(&w.timer);
        schedule();
        // After a wake-up by kthread_stop the timer may still be pending. It must be gone before
        // it is armed again or its stack frame ends.
        del_timer_sync(&w.timer);
        l->rounds = l->rounds + 1;
    }
    destroy_timer_on_stack(&w.timer);
    return 0;
}
} // namespace

TEST(Kthread, StopReturnsEvenFromAThreadAsleepForGood)
{
    waiter w;
    init_completion(&w.never);
    init_completion(&w.started);
    struct task_struct *k = kthread_run(wait_forever, &w, "stuck");
    wait_for_completion(&w.started);
    EXPECT_EQ(-EINTR, kthread_stop(k));
}

TEST(Kthread, TimerWakesASleepingThread)
{
    timed_loop l = {};
    struct task_struct *k = kthread_run(timer_loop_fn, &l, "bg");
    kx_clock_advance_jiffies(5);
    EXPECT_EQ(0, l.rounds);
    kx_clock_advance_jiffies(1);
    EXPECT_EQ(1, l.rounds);
    kx_clock_advance_jiffies(60);
    // 66 jiffies have passed in rounds of 6, which makes 11.
    EXPECT_EQ(11, l.rounds);
    EXPECT_EQ(0, kthread_stop(k));
    // This loop counts before it checks for the stop, so the wake-up from kthread_stop adds one
    // more round.
    EXPECT_EQ(12, l.rounds);
}
