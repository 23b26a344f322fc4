// The background thread of a writable mount: it writes queued directory headers back once a second
// and collects garbage every 60 ms, 110 ms or 2 s, by how urgently the device needs erased blocks.
#include "flashfs/yaffs_trace.h"
#include "flashfs/yaffs_vfs.h"
#include "platform/kernel/jiffies.h"
#include "platform/kernel/kthread.h"
#include "platform/kernel/timer.h"

namespace {

// Lives on the thread's stack; the timer only wakes the thread that armed it.
struct yaffs_bg_waker {
    struct task_struct *task;
    struct timer_list timer;
};

void yaffs_background_waker(struct timer_list *t)
{
    struct yaffs_bg_waker *w = from_timer(w, t, timer);
    wake_up_process(w->task);
}

// Jiffies to the next collection pass after one at this urgency.
u32 gc_interval(int urgency)
{
    if (urgency >= 2)
        return 6;
    if (urgency == 1)
        return 11;
    return 200;
}

int yaffs_background(void *data)
{
    struct yaffs_dev *dev = (struct yaffs_dev *)data;
    struct yaffs_linux_context *lc = yaffs_dev_to_lc(dev);
    yaffs_trace(YAFFS_TRACE_BACKGROUND, "yaffs_background starting for dev %p", (void *)dev);

    u32 next_dir_update = jiffies;
    u32 next_gc = next_dir_update;
    struct yaffs_bg_waker waker;
    waker.task = get_current();
    timer_setup_on_stack(&waker.timer, yaffs_background_waker, 0);

    while (lc->bg_running) {
        yaffs_trace(YAFFS_TRACE_BACKGROUND, "yaffs_background");
        if (kthread_should_stop())
            break;

        // A pass runs whole under the gross lock, so a stop request waits for it to finish.
        yaffs_gross_lock(dev);
        u32 now = jiffies;
        if (time_after(now, next_dir_update) && yaffs_bg_enable) {
            yaffs_update_dirty_dirs(dev);
            next_dir_update = now + HZ;
        }
        if (time_after(now, next_gc) && yaffs_bg_enable) {
            next_gc = next_dir_update;
            // A device that matches its checkpoint keeps it until the first change.
            if (!dev->is_checkpointed) {
                int urgency = yaffs_bg_gc_urgency(dev);
                yaffs_bg_gc(dev, (unsigned)urgency);
                next_gc = now + gc_interval(urgency);
            }
        }
        yaffs_gross_unlock(dev);

        u32 expires = time_before(next_dir_update, next_gc) ? next_dir_update : next_gc;
        if (time_before(expires, now))
            expires = now + HZ;
        waker.timer.expires = expires + 1;
        set_current_state(TASK_INTERRUPTIBLE);
        add_timer(&waker.timer);
        if (!kthread_should_stop())
            schedule();
        __set_current_state(TASK_RUNNING);
        del_timer_sync(&waker.timer);
    }
    destroy_timer_on_stack(&waker.timer);
    return 0;
}

} // namespace

int yaffs_bg_start(struct super_block *sb)
{
    struct yaffs_dev *dev = yaffs_super_to_dev(sb);
    struct yaffs_linux_context *lc = yaffs_dev_to_lc(dev);
    if (dev->read_only)
        return -1;
    lc->bg_running = 1;
    struct task_struct *t = kthread_run(yaffs_background, dev, "yaffs-bg-%d", lc->mount_id);
    if (IS_ERR_OR_NULL(t)) {
        lc->bg_thread = nullptr;
        lc->bg_running = 0;
        return -1;
    }
    lc->bg_thread = t;
    return 0;
}

void yaffs_bg_stop(struct super_block *sb)
{
    struct yaffs_dev *dev = yaffs_super_to_dev(sb);
    if (!dev)
        return;
    struct yaffs_linux_context *lc = yaffs_dev_to_lc(dev);
    lc->bg_running = 0;
    if (lc->bg_thread) {
        kthread_stop(lc->bg_thread);
        lc->bg_thread = nullptr;
    }
}

// E: chunks in erased blocks; F: free chunks; S: free chunks scattered over blocks in use.
int yaffs_bg_gc_urgency(struct yaffs_dev *dev)
{
    struct yaffs_linux_context *lc = yaffs_dev_to_lc(dev);
    if (!lc || !lc->bg_running)
        return 0;
    unsigned chunks_per_block = dev->param.chunks_per_block;
    unsigned erased_chunks = chunks_per_block * (unsigned)dev->n_erased_blocks;
    unsigned free_chunks = (unsigned)dev->n_free_chunks;
    unsigned scattered = erased_chunks < free_chunks ? free_chunks - erased_chunks : 0;
    if (scattered < 2 * chunks_per_block)
        return 0;
    if (free_chunks / 2 < erased_chunks)
        return 0;
    if (free_chunks / 4 < erased_chunks)
        return 1;
    return 2;
}

unsigned yaffs_gc_control_callback(struct yaffs_dev *)
{
    return yaffs_gc_control;
}
