// RCU: callbacks wait for a grace period, and a grace period waits for readers on other threads.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/kernel/rcupdate.h"
#include "platform/kernel/slab.h"

namespace {
// The rcu_head is embedded, so log_free can get from the head it receives back to the whole node.
struct node {
    int value;
    struct rcu_head rcu;
};

// A callback is given only the rcu_head, so the log is reached through this pointer. It must be
// set to a live vector before a grace period runs.
std::vector<int> *freed_log;

void log_free(struct rcu_head *h)
{
    node *n = container_of(h, node, rcu);
    freed_log->push_back(n->value);
    EXPECT_TRUE(in_softirq());
    kfree(n);
}

node *make(int v)
{
    node *n = (node *)kzalloc(sizeof(node), GFP_KERNEL);
    n->value = v;
    return n;
}
} // namespace

TEST(Rcu, CallbacksRunOnlyAfterAGracePeriodInOrder)
{
    std::vector<int> log;
    freed_log = &log;
    call_rcu(&make(1)->rcu, log_free);
    call_rcu(&make(2)->rcu, log_free);
    node *k = make(3);
    // Counts as a pending callback but frees the node without log_free, so 3 never shows up in the
    // log.
    kfree_rcu(k, rcu);
    EXPECT_EQ(3u, kx_rcu_pending_callbacks());
    EXPECT_TRUE(log.empty());

    kx_rcu_run_grace_period();
    EXPECT_EQ((std::vector<int>{1, 2}), log);
    EXPECT_EQ(0u, kx_rcu_pending_callbacks());
    EXPECT_FALSE(in_softirq());

    // synchronize_rcu and rcu_barrier also end a grace period.
    call_rcu(&make(4)->rcu, log_free);
    synchronize_rcu();
    call_rcu(&make(5)->rcu, log_free);
    rcu_barrier();
    EXPECT_EQ((std::vector<int>{1, 2, 4, 5}), log);
}

TEST(Rcu, SynchronizeWaitsForAReaderOnAnotherThread)
{
    node *old_node = make(10);
    node *shared = old_node;
    std::atomic<int> phase{0};
    // Set just before synchronize_rcu, so the reader can watch the updater's task state leave
    // TASK_RUNNING.
    std::atomic<struct task_struct *> syncer{nullptr};
    std::atomic<bool> sync_done{false};
    int seen = 0;

    std::thread reader([&] {
        rcu_read_lock();
        rcu_read_lock(); // nested: the section ends at the outer unlock
        node *p = rcu_dereference(shared);
        phase = 1;
        // Hold the section until the updater is asleep inside synchronize_rcu.
        while (!syncer.load() || syncer.load()->state == TASK_RUNNING)
            std::this_thread::yield();
        EXPECT_FALSE(sync_done.load());
        seen = p->value; // still valid: its grace period has not ended
        // Ends only the inner section; the outer one still holds the grace period back, so
        // sync_done must remain false.
        rcu_read_unlock();
        EXPECT_TRUE(rcu_read_lock_held());
        EXPECT_FALSE(sync_done.load());
        rcu_read_unlock();
        EXPECT_FALSE(rcu_read_lock_held());
    });
    // The updater may start only after the reader has fetched the old node; otherwise the reader
    // could see 11.
    while (phase.load() != 1)
        std::this_thread::yield();
    std::thread updater([&] {
        // Publish, wait, then free: freeing before synchronize_rcu returns would take the node
        // away while the reader still uses it.
        rcu_assign_pointer(shared, make(11));
        syncer = get_current();
        synchronize_rcu();
        sync_done = true;
        kfree(old_node);
    });
    updater.join();
    reader.join();
    EXPECT_TRUE(sync_done.load());
    EXPECT_EQ(10, seen);
    EXPECT_EQ(11, rcu_dereference(shared)->value);
    kfree(shared);
}

TEST(Rcu, ReadersOnTheSameThreadDoNotBlockAndBhFormsCountAsSoftirq)
{
    rcu_read_lock_bh();
    EXPECT_TRUE(in_softirq());
    EXPECT_TRUE(rcu_read_lock_bh_held());
    rcu_read_unlock_bh();
    EXPECT_FALSE(in_softirq());

    node *p = nullptr;
    RCU_INIT_POINTER(p, make(1));
    // Stores the new node and hands back the old one. No other thread can see p, so old is freed
    // without a grace period.
    node *old = rcu_replace_pointer(p, make(2), true);
    EXPECT_EQ(1, old->value);
    EXPECT_EQ(2, rcu_access_pointer(p)->value);
    kfree(old);
    kfree(p);
}
