// PARTIAL (background thread and /proc/yaffs): the least that mount and unmount rely on until
// their own piece lands. A writable mount gets its thread "yaffs-bg-%d", which only sleeps until
// it is stopped (no directory updates, no background collection); /proc/yaffs exists and lists
// nothing yet.
#include "flashfs/yaffs_trace.h"
#include "flashfs/yaffs_vfs.h"
#include "platform/kernel/fs/proc_fs.h"
#include "platform/kernel/fs/seq_file.h"
#include "platform/kernel/kthread.h"

namespace {

int yaffs_bg_thread_fn(void *data)
{
    struct yaffs_dev *dev = (struct yaffs_dev *)data;
    struct yaffs_linux_context *lc = yaffs_dev_to_lc(dev);
    yaffs_trace(YAFFS_TRACE_BACKGROUND, "yaffs_background starting for dev %p", (void *)dev);
    while (lc->bg_running && !kthread_should_stop()) {
        set_current_state(TASK_INTERRUPTIBLE);
        if (kthread_should_stop())
            break;
        schedule();
    }
    __set_current_state(TASK_RUNNING);
    return 0;
}

int yaffs_proc_show(struct seq_file *, void *)
{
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
    struct task_struct *t = kthread_run(yaffs_bg_thread_fn, dev, "yaffs-bg-%d", lc->mount_id);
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

// Without background collection nothing is ever urgent.
int yaffs_bg_gc_urgency(struct yaffs_dev *)
{
    return 0;
}

// The module parameter yaffs_gc_control's default: collection allowed.
unsigned yaffs_gc_control_callback(struct yaffs_dev *)
{
    return 1;
}

int yaffs_proc_init(void)
{
    return proc_create_single_data("yaffs", 0444, nullptr, yaffs_proc_show, nullptr) ? 0 : -1;
}
