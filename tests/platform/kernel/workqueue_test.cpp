// Work queues: items run on the queue's worker, delayed items on the virtual clock; cancels and
// flushes.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/kernel/export.h"
#include "platform/kernel/jiffies.h"
#include "platform/kernel/kthread.h"
#include "platform/kernel/time.h"
#include "platform/kernel/workqueue.h"

namespace {

struct item {
    struct delayed_work dw;
    volatile int runs;
    int pid;
    char comm[TASK_COMM_LEN];
    u32 ran_at;
    u32 sleep_ms;
};

void item_fn(struct work_struct *w)
{
    item *it = container_of(to_delayed_work(w), item, dw);
    it->pid = current->pid;
    memcpy(it->comm, current->comm, TASK_COMM_LEN);
    if (it->sleep_ms)
        msleep(it->sleep_ms);
    it->ran_at = jiffies;
    it->runs = it->runs + 1;
}

void plain_fn(struct work_struct *w)
{
    item *it = container_of(w, item, dw.work);
    it->runs = it->runs + 1;
}

} // namespace

TEST(Workqueue, SystemQueueRunsItemsOnItsWorker)
{
    item it = {};
    INIT_WORK(&it.dw.work, plain_fn);
    EXPECT_FALSE(work_pending(&it.dw.work));
    INIT_DELAYED_WORK(&it.dw, item_fn);
    EXPECT_TRUE(schedule_work(&it.dw.work));
    flush_workqueue(system_wq);
    EXPECT_EQ(1, it.runs);
    EXPECT_NE(kx_current_pid(), it.pid);
    EXPECT_EQ(0, strncmp("kworker/", it.comm, 8));
    EXPECT_TRUE(current_is_workqueue_worker(system_wq) == false);
    EXPECT_NE(nullptr, find_kernel_symbol("system_wq"));

    // An item that sleeps still completes under a flush: the flush lets virtual time pass.
    it.sleep_ms = 50;
    const u32 j0 = jiffies;
    EXPECT_TRUE(queue_work(system_wq, &it.dw.work));
    EXPECT_TRUE(flush_work(&it.dw.work));
    EXPECT_EQ(2, it.runs);
    EXPECT_EQ(j0 + 5, it.ran_at);
    EXPECT_FALSE(flush_work(&it.dw.work));
    flush_scheduled_work();
}

TEST(Workqueue, DelayedItemsBecomeDueOnTheClock)
{
    item it = {};
    INIT_DELAYED_WORK(&it.dw, item_fn);
    const u32 j0 = jiffies;
    EXPECT_TRUE(schedule_delayed_work(&it.dw, 20));
    EXPECT_FALSE(schedule_delayed_work(&it.dw, 5));  // already pending: unchanged
    EXPECT_TRUE(delayed_work_pending(&it.dw));
    kx_clock_advance_jiffies(19);
    flush_scheduled_work();
    EXPECT_EQ(0, it.runs);
    kx_clock_advance_jiffies(1);
    flush_scheduled_work();
    EXPECT_EQ(1, it.runs);
    EXPECT_EQ(j0 + 20, it.ran_at);
    EXPECT_FALSE(delayed_work_pending(&it.dw));

    // mod_delayed_work moves a pending item; on an idle item it queues it.
    EXPECT_FALSE(mod_delayed_work(system_wq, &it.dw, 50));
    EXPECT_TRUE(mod_delayed_work(system_wq, &it.dw, 10));
    kx_clock_advance_jiffies(10);
    flush_scheduled_work();
    EXPECT_EQ(2, it.runs);
    kx_clock_advance_jiffies(100);
    flush_scheduled_work();
    EXPECT_EQ(2, it.runs);

    // Delay 0 queues at once; flush_delayed_work runs a waiting item now.
    EXPECT_TRUE(queue_delayed_work(system_wq, &it.dw, 0));
    flush_scheduled_work();
    EXPECT_EQ(3, it.runs);
    schedule_delayed_work(&it.dw, 1000);
    flush_delayed_work(&it.dw); // whether it still had to wait depends on the worker's pace
    EXPECT_EQ(4, it.runs);
}

TEST(Workqueue, CancelledItemsDoNotRun)
{
    item it = {};
    INIT_DELAYED_WORK(&it.dw, item_fn);
    struct Case { const char *name; bool (*cancel)(struct delayed_work *); };
    const Case cases[] = {{"cancel_delayed_work", cancel_delayed_work},
                          {"cancel_delayed_work_sync", cancel_delayed_work_sync}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        schedule_delayed_work(&it.dw, 10);
        EXPECT_TRUE(c.cancel(&it.dw));
        EXPECT_FALSE(c.cancel(&it.dw));
        EXPECT_FALSE(delayed_work_pending(&it.dw));
        kx_clock_advance_jiffies(20);
        flush_scheduled_work();
        EXPECT_EQ(0, it.runs);
    }

    // An item queued behind a sleeping one is cancelled before it starts.
    struct workqueue_struct *wq = create_singlethread_workqueue("cancel");
    ASSERT_NE(nullptr, wq);
    item slow = {};
    slow.sleep_ms = 100;
    INIT_DELAYED_WORK(&slow.dw, item_fn);
    queue_work(wq, &slow.dw.work);
    queue_work(wq, &it.dw.work);
    kx_clock_settle(); // the worker now sleeps inside the slow item
    EXPECT_TRUE(cancel_work_sync(&it.dw.work));
    EXPECT_FALSE(cancel_work_sync(&slow.dw.work)); // running: waits for it, nothing to take
    EXPECT_EQ(1, slow.runs);
    flush_workqueue(wq);
    EXPECT_EQ(0, it.runs);
    destroy_workqueue(wq);
}

namespace {
struct nested {
    struct work_struct outer;
    struct work_struct inner;
    volatile int order[2];
    volatile int n;
};

void inner_fn(struct work_struct *w)
{
    nested *n = container_of(w, nested, inner);
    n->order[n->n] = 2;
    n->n = n->n + 1;
}

// Waits for an item queued behind it on its own queue: runs it rather than deadlocking.
void outer_fn(struct work_struct *w)
{
    nested *n = container_of(w, nested, outer);
    n->order[n->n] = 1;
    n->n = n->n + 1;
    flush_work(&n->inner);
}
} // namespace

TEST(Workqueue, OwnQueueFlushFromAnItemRunsTheItem)
{
    struct workqueue_struct *wq = alloc_workqueue("nest%d", WQ_UNBOUND, 1, 1);
    ASSERT_NE(nullptr, wq);
    nested n = {};
    INIT_WORK(&n.outer, outer_fn);
    INIT_WORK(&n.inner, inner_fn);
    queue_work(wq, &n.outer);
    queue_work(wq, &n.inner);
    flush_workqueue(wq);
    EXPECT_EQ(2, n.n);
    EXPECT_EQ(1, n.order[0]);
    EXPECT_EQ(2, n.order[1]);
    destroy_workqueue(wq);
}
