// The discipline-to-driver step with its loop detection, requeueing of refused packets, the
// discipline run loop and the per-CPU list of disciplines scheduled to run again.
#include "net/sched/sch_generic.h"

#include "net/core/dev.h"
#include "net/core/kernel_log.h"
#include "platform/kernel/bitops.h"
#include "platform/kernel/bug.h"
#include "platform/kernel/export.h"
#include "platform/kernel/percpu.h"
#include "platform/kernel/printk.h"
#include "platform/kernel/ratelimit.h"
#include "platform/kernel/irqflags.h"
#include "platform/kernel/softirq.h"

namespace {

const struct kernel_log_desc sch_loop_event = {KERNEL_LOG_TOPIC_IF_TX, 2, 0};

// Disciplines waiting for another run, per CPU, linked through next_sched.
DEFINE_PER_CPU(struct Qdisc *, output_queue);

void qdisc_requeued(struct Qdisc *q, const struct sk_buff *skb)
{
    if (qdisc_is_percpu_stats(q)) {
        struct gnet_stats_queue *qs = this_cpu_ptr(q->cpu_qstats);
        qs->requeues++;
        qs->backlog += qdisc_pkt_len(skb);
        qs->qlen++;
    } else {
        q->qstats.requeues++;
        qdisc_qstats_backlog_inc(q, skb);
        q->q.qlen++;
    }
}

void qdisc_unrequeued(struct Qdisc *q, const struct sk_buff *skb)
{
    if (qdisc_is_percpu_stats(q)) {
        struct gnet_stats_queue *qs = this_cpu_ptr(q->cpu_qstats);
        qs->backlog -= qdisc_pkt_len(skb);
        qs->qlen--;
    } else {
        qdisc_qstats_backlog_dec(q, skb);
        q->q.qlen--;
    }
}

// A refused list goes to the head of the discipline, still counted in it, and the discipline is
// scheduled to try again.
void dev_requeue_skb(struct sk_buff *skb, struct Qdisc *q)
{
    spinlock_t *lock = nullptr;
    if (q->flags & TCQ_F_NOLOCK) {
        lock = qdisc_lock(q);
        spin_lock(lock);
    }
    while (skb) {
        struct sk_buff *next = skb->next;
        __skb_queue_tail(&q->gso_skb, skb);
        qdisc_requeued(q, skb);
        skb = next;
    }
    if (lock)
        spin_unlock(lock);
    __netif_schedule(q);
}

struct sk_buff *dequeue_skb(struct Qdisc *q, bool *validate)
{
    const struct netdev_queue *txq = q->dev_queue;
    struct sk_buff *skb = nullptr;

    if (unlikely(!skb_queue_empty(&q->gso_skb))) {
        spinlock_t *lock = nullptr;
        if (q->flags & TCQ_F_NOLOCK) {
            lock = qdisc_lock(q);
            spin_lock(lock);
        }
        skb = skb_peek(&q->gso_skb);
        if (skb) {
            // Requeued packets were prepared already.
            *validate = false;
            txq = skb_get_tx_queue(txq->dev, skb);
            if (!netif_xmit_frozen_or_stopped(txq)) {
                skb = __skb_dequeue(&q->gso_skb);
                qdisc_unrequeued(q, skb);
            } else {
                skb = nullptr;
            }
            if (lock)
                spin_unlock(lock);
            return skb;
        }
        if (lock)
            spin_unlock(lock);
    }
    *validate = true;
    if ((q->flags & TCQ_F_ONETXQUEUE) && netif_xmit_frozen_or_stopped(txq))
        return nullptr;
    return q->dequeue(q);
}

bool qdisc_restart(struct Qdisc *q)
{
    bool validate;
    struct sk_buff *skb = dequeue_skb(q, &validate);
    if (unlikely(!skb))
        return false;
    spinlock_t *root_lock = (q->flags & TCQ_F_NOLOCK) ? nullptr : qdisc_lock(q);
    struct net_device *dev = qdisc_dev(q);
    return sch_direct_xmit(skb, q, dev, skb_get_tx_queue(dev, skb), root_lock, validate);
}

} // namespace

extern "C" bool sch_direct_xmit(struct sk_buff *skb, struct Qdisc *q, struct net_device *dev,
                                struct netdev_queue *txq, spinlock_t *root_lock, bool validate)
{
    int ret = NETDEV_TX_BUSY;
    bool again = false;

    if (root_lock)
        spin_unlock(root_lock);
    // Prepared outside every lock: the transmit hook runs here.
    if (validate)
        skb = validate_xmit_skb_list(skb, dev, &again);
    if (unlikely(!skb)) {
        if (root_lock)
            spin_lock(root_lock);
        return true;
    }

    int cpu = smp_processor_id();
    if (unlikely(READ_ONCE(txq->xmit_lock_owner) == cpu)) {
        // This CPU is inside the driver of this very queue: taking its lock would never return.
        kfree_skb_list(skb);
        if (net_ratelimit()) {
            kernel_log_message(&sch_loop_event, "*%08x: tx loop on interface (2)", dev->ifindex);
            printk(KERN_CRIT "sch_direct_xmit: xmit loop on %s\n", dev->name);
            WARN_ON(1);
        }
        if (root_lock)
            spin_lock(root_lock);
        return true;
    }

    HARD_TX_LOCK(dev, txq, cpu);
    if (!netif_xmit_frozen_or_stopped(txq))
        skb = dev_hard_start_xmit(skb, dev, txq, &ret);
    HARD_TX_UNLOCK(dev, txq);
    if (root_lock)
        spin_lock(root_lock);

    if (!dev_xmit_complete(ret)) {
        if (unlikely(ret != NETDEV_TX_BUSY) && net_ratelimit())
            printk(KERN_WARNING "BUG %s code %d qlen %d\n", dev->name, ret, (int)q->q.qlen);
        dev_requeue_skb(skb, q);
        return false;
    }
    return true;
}

extern "C" void __qdisc_run(struct Qdisc *q)
{
    int quota = DEV_TX_WEIGHT;
    while (qdisc_restart(q)) {
        if (--quota <= 0) {
            __netif_schedule(q);
            break;
        }
    }
}

namespace {

void net_tx_softirq(struct softirq_action *) { net_tx_action(); }

} // namespace

extern "C" void __netif_schedule(struct Qdisc *q)
{
    if (test_and_set_bit(__QDISC_STATE_SCHED, &q->state))
        return;
    // Interrupts, not bottom halves, are held off here: re-enabling bottom halves would run the
    // softirq at once, inside a discipline run that schedules itself again.
    unsigned long flags;
    local_irq_save(flags);
    q->next_sched = this_cpu_read(output_queue);
    this_cpu_write(output_queue, q);
    open_softirq(NET_TX_SOFTIRQ, net_tx_softirq);
    raise_softirq_irqoff(NET_TX_SOFTIRQ);
    local_irq_restore(flags);
}

extern "C" void net_tx_action(void)
{
    local_bh_disable();
    struct Qdisc *head = this_cpu_read(output_queue);
    this_cpu_write(output_queue, nullptr);
    rcu_read_lock();
    while (head) {
        struct Qdisc *q = head;
        head = head->next_sched;
        q->next_sched = nullptr;
        clear_bit(__QDISC_STATE_SCHED, &q->state);
        if (q->flags & TCQ_F_NOLOCK) {
            qdisc_run(q);
        } else {
            spinlock_t *root_lock = qdisc_lock(q);
            spin_lock(root_lock);
            qdisc_run(q);
            spin_unlock(root_lock);
        }
    }
    rcu_read_unlock();
    local_bh_enable();
}

EXPORT_SYMBOL(sch_direct_xmit);
EXPORT_SYMBOL(__qdisc_run);
EXPORT_SYMBOL(__netif_schedule);
