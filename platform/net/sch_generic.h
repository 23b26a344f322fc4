// The queueing-discipline core: the Qdisc record with the board kernel's added words, its
// operations, the root lock, statistics, the size table and the built-in disciplines (noop,
// noqueue, pfifo, bfifo, pfifo_fast), and attaching disciplines to a device's transmit queues.
#pragma once

#include "platform/kernel/list.h"
#include "platform/kernel/rcupdate.h"
#include "platform/kernel/refcount.h"
#include "platform/kernel/seqlock.h"
#include "platform/kernel/spinlock.h"
#include "platform/kernel/types.h"
#include "platform/net/netdevice.h"
#include "platform/net/skbuff.h"

struct nlattr;
struct gnet_dump;
struct Qdisc_class_ops;

#define TCQ_F_BUILTIN 1
#define TCQ_F_INGRESS 2
#define TCQ_F_CAN_BYPASS 4
#define TCQ_F_MQROOT 8
#define TCQ_F_ONETXQUEUE 0x10
#define TCQ_F_CPUSTATS 0x20
#define TCQ_F_NOPARENT 0x40
#define TCQ_F_INVISIBLE 0x80
#define TCQ_F_NOLOCK 0x100
#define TCQ_F_OFFLOADED 0x200

enum qdisc_state_t {
    __QDISC_STATE_SCHED,
    __QDISC_STATE_DEACTIVATED,
};

#define TC_H_ROOT 0xFFFFFFFFu
#define TC_H_UNSPEC 0u

struct qdisc_skb_head {
    struct sk_buff *head;
    struct sk_buff *tail;
    u32 qlen;
    spinlock_t lock;
};

struct gnet_stats_basic_packed {
    u64 bytes;
    u64 packets;
};

struct gnet_stats_queue {
    u32 qlen;
    u32 backlog;
    u32 drops;
    u32 requeues;
    u32 overlimits;
};

struct tc_sizespec {
    unsigned char cell_log;
    unsigned char size_log;
    short cell_align;
    int overhead;
    unsigned int linklayer;
    unsigned int mpu;
    unsigned int mtu;
    unsigned int tsize;
};

struct qdisc_size_table {
    struct rcu_head rcu;
    struct list_head list;
    struct tc_sizespec szopts;
    int refcnt;
    u16 data[];
};

// The discipline's view of the packet's control block.
struct qdisc_skb_cb {
    struct {
        unsigned int pkt_len;
        u16 slave_dev_queue_mapping;
        u16 tc_classid;
    };
#define QDISC_CB_PRIV_LEN 20
    unsigned char data[QDISC_CB_PRIV_LEN];
};
static inline struct qdisc_skb_cb *qdisc_skb_cb(const struct sk_buff *skb)
{
    return (struct qdisc_skb_cb *)skb->cb;
}

struct Qdisc {
    int (*enqueue)(struct sk_buff *skb, struct Qdisc *sch, struct sk_buff **to_free);
    struct sk_buff *(*dequeue)(struct Qdisc *sch);
    unsigned int flags;
    u32 limit;
    const struct Qdisc_ops *ops;
    struct qdisc_size_table *stab;
    struct hlist_node hash;
    // The board kernel's words for outside modules; never touched by the kernel.
    u32 fp_qdisc_priv[3];
    u32 handle;
    u32 parent;
    struct netdev_queue *dev_queue;
    void *rate_est;
    struct gnet_stats_basic_packed __percpu *cpu_bstats;
    struct gnet_stats_queue __percpu *cpu_qstats;
    int padded;
    refcount_t refcnt;

    // Frequently written fields.
    struct sk_buff_head gso_skb __aligned(SMP_CACHE_BYTES);
    struct qdisc_skb_head q;
    struct gnet_stats_basic_packed bstats;
    seqcount_t running;
    struct gnet_stats_queue qstats;
    u32 state;
    struct Qdisc *next_sched;
    struct sk_buff_head skb_bad_txq;
    // The board kernel's word: nonzero (set by an outside module) selects the classification
    // road of the transmit entry.
    void *lockless_classify_data;

    spinlock_t busylock __aligned(SMP_CACHE_BYTES);
    spinlock_t seqlock;
    struct rcu_head rcu;
    long privdata[] __aligned(SMP_CACHE_BYTES);
};

struct Qdisc_ops {
    struct Qdisc_ops *next;
    const struct Qdisc_class_ops *cl_ops;
    char id[IFNAMSIZ];
    int priv_size;
    unsigned int static_flags;

    int (*enqueue)(struct sk_buff *skb, struct Qdisc *sch, struct sk_buff **to_free);
    struct sk_buff *(*dequeue)(struct Qdisc *sch);
    struct sk_buff *(*peek)(struct Qdisc *sch);

    int (*init)(struct Qdisc *sch, struct nlattr *arg, struct netlink_ext_ack *extack);
    void (*reset)(struct Qdisc *sch);
    void (*destroy)(struct Qdisc *sch);
    int (*change)(struct Qdisc *sch, struct nlattr *arg, struct netlink_ext_ack *extack);
    void (*attach)(struct Qdisc *sch);
    int (*change_tx_queue_len)(struct Qdisc *sch, unsigned int new_len);

    int (*dump)(struct Qdisc *sch, struct sk_buff *skb);
    int (*dump_stats)(struct Qdisc *sch, struct gnet_dump *d);
    // The board kernel's slots, filled only by disciplines of outside modules.
    void *fp_qdisc_op;
    // Enqueues a classified packet; nonzero = queued.
    int (*enqueue_class)(struct sk_buff *skb, struct Qdisc *q, struct sk_buff **to_free, u32 cls);

    void (*ingress_block_set)(struct Qdisc *sch, u32 block_index);
    void (*egress_block_set)(struct Qdisc *sch, u32 block_index);
    u32 (*ingress_block_get)(struct Qdisc *sch);
    u32 (*egress_block_get)(struct Qdisc *sch);

    struct module *owner;
};

#ifdef KX_MIPS
static_assert(offsetof(struct Qdisc, fp_qdisc_priv) == offsetof(struct Qdisc, hash) + 8, "");
static_assert(offsetof(struct Qdisc, handle) == offsetof(struct Qdisc, fp_qdisc_priv) + 12, "");
static_assert(offsetof(struct Qdisc, lockless_classify_data) ==
                  offsetof(struct Qdisc, skb_bad_txq) + sizeof(struct sk_buff_head), "");
static_assert(sizeof(((struct Qdisc *)nullptr)->lockless_classify_data) == 4, "");
static_assert(offsetof(struct Qdisc, busylock) % SMP_CACHE_BYTES == 0, "");
static_assert(offsetof(struct Qdisc_ops, fp_qdisc_op) == offsetof(struct Qdisc_ops, dump_stats) + 4, "");
static_assert(offsetof(struct Qdisc_ops, enqueue_class) == offsetof(struct Qdisc_ops, fp_qdisc_op) + 4, "");
static_assert(offsetof(struct Qdisc_ops, ingress_block_set) ==
                  offsetof(struct Qdisc_ops, enqueue_class) + 4, "");
#endif

extern "C" {
extern struct Qdisc noop_qdisc;
extern struct Qdisc_ops noop_qdisc_ops;
extern struct Qdisc_ops noqueue_qdisc_ops;
extern struct Qdisc_ops pfifo_qdisc_ops;
extern struct Qdisc_ops bfifo_qdisc_ops;
extern struct Qdisc_ops pfifo_fast_ops;
// The discipline attached to each transmit queue of a device that queues (pfifo_fast).
extern const struct Qdisc_ops *default_qdisc_ops;

// A zeroed discipline with the operations' private area; ERR_PTR(-ENOMEM) without memory.
struct Qdisc *qdisc_alloc(struct netdev_queue *dev_queue, const struct Qdisc_ops *ops,
                          struct netlink_ext_ack *extack);
// qdisc_alloc and the operations' init with no options; NULL on failure.
struct Qdisc *qdisc_create_dflt(struct netdev_queue *dev_queue, const struct Qdisc_ops *ops,
                                u32 parentid, struct netlink_ext_ack *extack);
void qdisc_reset(struct Qdisc *qdisc);
void qdisc_put(struct Qdisc *qdisc);
int fifo_set_limit(struct Qdisc *q, unsigned int limit);

// The board kernel does nothing here: a packet's queueing length is its len (net/sched).
void __qdisc_calculate_pkt_len(struct sk_buff *skb, const struct qdisc_size_table *stab);

// Attaching disciplines to a device's queues: at registration (noop), at open (defaults), at
// close (noop again, queues reset) and at unregistration (freed).
void dev_init_scheduler(struct net_device *dev);
void dev_activate(struct net_device *dev);
void dev_deactivate(struct net_device *dev);
void dev_shutdown(struct net_device *dev);
}

static inline void *qdisc_priv(struct Qdisc *q) { return &q->privdata; }
static inline struct net_device *qdisc_dev(const struct Qdisc *qdisc) { return qdisc->dev_queue->dev; }
static inline spinlock_t *qdisc_lock(struct Qdisc *qdisc) { return &qdisc->q.lock; }
static inline struct Qdisc *qdisc_root(const struct Qdisc *qdisc) { return qdisc->dev_queue->qdisc; }
static inline struct Qdisc *qdisc_root_sleeping(const struct Qdisc *qdisc)
{
    return qdisc->dev_queue->qdisc_sleeping;
}
static inline spinlock_t *qdisc_root_lock(const struct Qdisc *qdisc) { return qdisc_lock(qdisc_root(qdisc)); }
static inline spinlock_t *qdisc_root_sleeping_lock(const struct Qdisc *qdisc)
{
    return qdisc_lock(qdisc_root_sleeping(qdisc));
}
static inline bool qdisc_is_percpu_stats(const struct Qdisc *q) { return q->flags & TCQ_F_CPUSTATS; }
static inline u32 qdisc_qlen(const struct Qdisc *q) { return q->q.qlen; }

// The board kernel's rule: every discipline measures a packet by its len (no allowance for headers
// repeated by segmentation, no size tables).
static inline unsigned int qdisc_pkt_len(const struct sk_buff *skb) { return skb->len; }

static inline void qdisc_calculate_pkt_len(struct sk_buff *skb, const struct Qdisc *sch)
{
    const struct qdisc_size_table *stab = sch->stab;
    if (stab)
        __qdisc_calculate_pkt_len(skb, stab);
}
static inline int qdisc_enqueue(struct sk_buff *skb, struct Qdisc *sch, struct sk_buff **to_free)
{
    qdisc_calculate_pkt_len(skb, sch);
    return sch->enqueue(skb, sch, to_free);
}

static inline bool qdisc_is_running(struct Qdisc *qdisc)
{
    if (qdisc->flags & TCQ_F_NOLOCK)
        return spin_is_locked(&qdisc->seqlock);
    return (raw_read_seqcount(&qdisc->running) & 1) != 0;
}
static inline bool qdisc_run_begin(struct Qdisc *qdisc)
{
    if (qdisc->flags & TCQ_F_NOLOCK)
        return spin_trylock(&qdisc->seqlock) != 0;
    if (qdisc_is_running(qdisc))
        return false;
    raw_write_seqcount_begin(&qdisc->running);
    return true;
}
static inline void qdisc_run_end(struct Qdisc *qdisc)
{
    if (qdisc->flags & TCQ_F_NOLOCK)
        spin_unlock(&qdisc->seqlock);
    else
        raw_write_seqcount_end(&qdisc->running);
}

// Statistics: bytes count qdisc_pkt_len, packets count segments.
static inline void bstats_update(struct gnet_stats_basic_packed *bstats, const struct sk_buff *skb)
{
    bstats->bytes += qdisc_pkt_len(skb);
    bstats->packets += skb_is_gso(skb) ? skb_shinfo(skb)->gso_segs : 1;
}
static inline void qdisc_bstats_update(struct Qdisc *sch, const struct sk_buff *skb)
{
    bstats_update(&sch->bstats, skb);
}
static inline void qdisc_qstats_backlog_inc(struct Qdisc *sch, const struct sk_buff *skb)
{
    sch->qstats.backlog += qdisc_pkt_len(skb);
}
static inline void qdisc_qstats_backlog_dec(struct Qdisc *sch, const struct sk_buff *skb)
{
    sch->qstats.backlog -= qdisc_pkt_len(skb);
}
static inline void qdisc_qstats_drop(struct Qdisc *sch) { sch->qstats.drops++; }

static inline void __qdisc_enqueue_tail(struct sk_buff *skb, struct qdisc_skb_head *qh)
{
    struct sk_buff *last = qh->tail;
    if (last) {
        skb->next = nullptr;
        last->next = skb;
        qh->tail = skb;
    } else {
        qh->tail = skb;
        qh->head = skb;
    }
    qh->qlen++;
}
static inline int qdisc_enqueue_tail(struct sk_buff *skb, struct Qdisc *sch)
{
    __qdisc_enqueue_tail(skb, &sch->q);
    qdisc_qstats_backlog_inc(sch, skb);
    return NET_XMIT_SUCCESS;
}
static inline struct sk_buff *__qdisc_dequeue_head(struct qdisc_skb_head *qh)
{
    struct sk_buff *skb = qh->head;
    if (likely(skb)) {
        qh->head = skb->next;
        qh->qlen--;
        if (!qh->head)
            qh->tail = nullptr;
        skb->next = nullptr;
    }
    return skb;
}
static inline struct sk_buff *qdisc_dequeue_head(struct Qdisc *sch)
{
    struct sk_buff *skb = __qdisc_dequeue_head(&sch->q);
    if (likely(skb)) {
        qdisc_qstats_backlog_dec(sch, skb);
        qdisc_bstats_update(sch, skb);
    }
    return skb;
}
static inline struct sk_buff *qdisc_peek_head(struct Qdisc *sch) { return sch->q.head; }
static inline void __qdisc_drop(struct sk_buff *skb, struct sk_buff **to_free)
{
    skb->next = *to_free;
    *to_free = skb;
}
static inline int qdisc_drop(struct sk_buff *skb, struct Qdisc *sch, struct sk_buff **to_free)
{
    __qdisc_drop(skb, to_free);
    qdisc_qstats_drop(sch);
    return NET_XMIT_DROP;
}
