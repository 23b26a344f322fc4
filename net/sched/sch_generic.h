// The discipline-to-driver step, the discipline run loop and its scheduling.
#pragma once

#include "platform/net/sch_generic.h"

// Packets one run of a discipline sends before it yields to a later run.
#define DEV_TX_WEIGHT 64

extern "C" {
// Sends skb (a list) from discipline q to the driver; root_lock (held by the caller unless NULL)
// is released around the driver. True when the run may go on, false after a requeue.
bool sch_direct_xmit(struct sk_buff *skb, struct Qdisc *q, struct net_device *dev,
                     struct netdev_queue *txq, spinlock_t *root_lock, bool validate);
// Dequeues and sends until the discipline is empty, the driver refuses or the weight is spent
// (the run is then scheduled). The caller holds the run (qdisc_run_begin) and, for a locked
// discipline, its root lock.
void __qdisc_run(struct Qdisc *q);
// Schedules another run of q on this CPU and raises the transmit softirq, which runs it.
void __netif_schedule(struct Qdisc *q);
// Runs the disciplines scheduled on this CPU: the transmit softirq's work.
void net_tx_action(void);
}

static inline void qdisc_run(struct Qdisc *q)
{
    if (qdisc_run_begin(q)) {
        // A lockless discipline may have been reset under its own lock meanwhile.
        if (!(q->flags & TCQ_F_NOLOCK) || likely(!test_bit(__QDISC_STATE_DEACTIVATED, &q->state)))
            __qdisc_run(q);
        qdisc_run_end(q);
    }
}
