// The default discipline: three priority bands, lockless (each band has its own lock, not the root
// lock) and with per-CPU statistics; its queue length lives per CPU, never in q.qlen.
#include "platform/kernel/export.h"
#include "platform/kernel/percpu.h"
#include "platform/net/sch_generic.h"

namespace {

constexpr int kBands = 3;
constexpr u8 prio2band[16] = {1, 2, 2, 2, 1, 2, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1};

struct pfifo_fast_priv {
    struct sk_buff_head q[kBands];
};

struct pfifo_fast_priv *priv_of(struct Qdisc *qdisc)
{
    return static_cast<struct pfifo_fast_priv *>(qdisc_priv(qdisc));
}

int pfifo_fast_enqueue(struct sk_buff *skb, struct Qdisc *qdisc, struct sk_buff **to_free)
{
    struct sk_buff_head *list = &priv_of(qdisc)->q[prio2band[skb->priority & 15]];
    struct gnet_stats_queue *qs = this_cpu_ptr(qdisc->cpu_qstats);
    spin_lock(&list->lock);
    if (skb_queue_len(list) >= qdisc_dev(qdisc)->tx_queue_len) {
        spin_unlock(&list->lock);
        __qdisc_drop(skb, to_free);
        qs->drops++;
        return NET_XMIT_DROP;
    }
    __skb_queue_tail(list, skb);
    spin_unlock(&list->lock);
    qs->qlen++;
    qs->backlog += qdisc_pkt_len(skb);
    return NET_XMIT_SUCCESS;
}

struct sk_buff *pfifo_fast_dequeue(struct Qdisc *qdisc)
{
    for (int band = 0; band < kBands; band++) {
        struct sk_buff_head *list = &priv_of(qdisc)->q[band];
        spin_lock(&list->lock);
        struct sk_buff *skb = __skb_dequeue(list);
        spin_unlock(&list->lock);
        if (skb) {
            struct gnet_stats_queue *qs = this_cpu_ptr(qdisc->cpu_qstats);
            qs->qlen--;
            qs->backlog -= qdisc_pkt_len(skb);
            bstats_update(this_cpu_ptr(qdisc->cpu_bstats), skb);
            return skb;
        }
    }
    return nullptr;
}

struct sk_buff *pfifo_fast_peek(struct Qdisc *qdisc)
{
    for (int band = 0; band < kBands; band++) {
        struct sk_buff *skb = skb_peek(&priv_of(qdisc)->q[band]);
        if (skb)
            return skb;
    }
    return nullptr;
}

void pfifo_fast_reset(struct Qdisc *qdisc)
{
    for (int band = 0; band < kBands; band++)
        skb_queue_purge(&priv_of(qdisc)->q[band]);
    int cpu;
    for_each_possible_cpu(cpu) {
        per_cpu_ptr(qdisc->cpu_qstats, cpu)->qlen = 0;
        per_cpu_ptr(qdisc->cpu_qstats, cpu)->backlog = 0;
    }
}

int pfifo_fast_init(struct Qdisc *qdisc, struct nlattr *, struct netlink_ext_ack *)
{
    for (int band = 0; band < kBands; band++)
        skb_queue_head_init(&priv_of(qdisc)->q[band]);
    qdisc->flags |= TCQ_F_CAN_BYPASS;
    return 0;
}

} // namespace

extern "C" {
struct Qdisc_ops pfifo_fast_ops = {
    .next = nullptr,
    .cl_ops = nullptr,
    .id = "pfifo_fast",
    .priv_size = sizeof(struct pfifo_fast_priv),
    .static_flags = TCQ_F_NOLOCK | TCQ_F_CPUSTATS,
    .enqueue = pfifo_fast_enqueue,
    .dequeue = pfifo_fast_dequeue,
    .peek = pfifo_fast_peek,
    .init = pfifo_fast_init,
    .reset = pfifo_fast_reset,
};
}

EXPORT_SYMBOL(pfifo_fast_ops);
