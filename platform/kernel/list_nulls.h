// Hash lists ended by a "nulls" marker instead of NULL: an odd pointer value carrying a number
// (usually the bucket index), so a lockless reader that was moved to another chain can tell.
#pragma once

#include "platform/kernel/rculist.h"

struct hlist_nulls_head {
    struct hlist_nulls_node *first;
};

struct hlist_nulls_node {
    struct hlist_nulls_node *next, **pprev;
};

#define NULLS_MARKER(value) ((struct hlist_nulls_node *)(1UL | (((uintptr_t)(value)) << 1)))

#define INIT_HLIST_NULLS_HEAD(ptr, nulls) ((ptr)->first = NULLS_MARKER(nulls))

#define hlist_nulls_entry(ptr, type, member) container_of(ptr, type, member)

#define hlist_nulls_entry_safe(ptr, type, member)                                             \
    ({                                                                                        \
        __typeof__(ptr) ptr__ = (ptr);                                                        \
        !is_a_nulls(ptr__) ? hlist_nulls_entry(ptr__, type, member) : (type *)nullptr;        \
    })

static inline int is_a_nulls(const struct hlist_nulls_node *ptr)
{
    return ((uintptr_t)ptr & 1);
}

static inline unsigned long get_nulls_value(const struct hlist_nulls_node *ptr)
{
    return (unsigned long)((uintptr_t)ptr >> 1);
}

static inline int hlist_nulls_unhashed(const struct hlist_nulls_node *h)
{
    return !h->pprev;
}

static inline int hlist_nulls_unhashed_lockless(const struct hlist_nulls_node *h)
{
    return !READ_ONCE(h->pprev);
}

static inline int hlist_nulls_empty(const struct hlist_nulls_head *h)
{
    return is_a_nulls(READ_ONCE(h->first));
}

static inline void hlist_nulls_add_head(struct hlist_nulls_node *n, struct hlist_nulls_head *h)
{
    struct hlist_nulls_node *first = h->first;

    n->next = first;
    WRITE_ONCE(n->pprev, &h->first);
    h->first = n;
    if (!is_a_nulls(first))
        WRITE_ONCE(first->pprev, &n->next);
}

static inline void __hlist_nulls_del(struct hlist_nulls_node *n)
{
    struct hlist_nulls_node *next = n->next;
    struct hlist_nulls_node **pprev = n->pprev;

    __atomic_store_n(pprev, next, __ATOMIC_RELAXED);
    if (!is_a_nulls(next))
        WRITE_ONCE(next->pprev, pprev);
}

static inline void hlist_nulls_del(struct hlist_nulls_node *n)
{
    __hlist_nulls_del(n);
    WRITE_ONCE(n->pprev, (struct hlist_nulls_node **)LIST_POISON2);
}

#define hlist_nulls_for_each_entry(tpos, pos, head, member)                                   \
    for (pos = (head)->first;                                                                 \
         (!is_a_nulls(pos)) && ({ tpos = hlist_nulls_entry(pos, __typeof__(*tpos), member); 1; }); \
         pos = pos->next)

#define hlist_nulls_for_each_entry_from(tpos, pos, member)                                    \
    for (; (!is_a_nulls(pos)) &&                                                              \
           ({ tpos = hlist_nulls_entry(pos, __typeof__(*tpos), member); 1; });                \
         pos = pos->next)

// ---- RCU variants ----

#define hlist_nulls_first_rcu(head) ((head)->first)
#define hlist_nulls_next_rcu(node) ((node)->next)

static inline void hlist_nulls_del_init_rcu(struct hlist_nulls_node *n)
{
    if (!hlist_nulls_unhashed(n)) {
        __hlist_nulls_del(n);
        WRITE_ONCE(n->pprev, nullptr);
    }
}

// Readers on n still find the rest of the chain through n->next.
static inline void hlist_nulls_del_rcu(struct hlist_nulls_node *n)
{
    __hlist_nulls_del(n);
    WRITE_ONCE(n->pprev, (struct hlist_nulls_node **)LIST_POISON2);
}

static inline void hlist_nulls_add_head_rcu(struct hlist_nulls_node *n, struct hlist_nulls_head *h)
{
    struct hlist_nulls_node *first = h->first;

    n->next = first;
    WRITE_ONCE(n->pprev, &h->first);
    list_rcu_assign(hlist_nulls_first_rcu(h), n);
    if (!is_a_nulls(first))
        WRITE_ONCE(first->pprev, &n->next);
}

static inline void hlist_nulls_add_tail_rcu(struct hlist_nulls_node *n, struct hlist_nulls_head *h)
{
    struct hlist_nulls_node *i, *last = nullptr;

    for (i = h->first; !is_a_nulls(i); i = i->next)
        last = i;
    if (last) {
        n->next = last->next;
        n->pprev = &last->next;
        list_rcu_assign(hlist_nulls_next_rcu(last), n);
    } else {
        hlist_nulls_add_head_rcu(n, h);
    }
}

#define hlist_nulls_for_each_entry_rcu(tpos, pos, head, member)                               \
    for (({ pos = list_rcu_deref(hlist_nulls_first_rcu(head)); });                            \
         (!is_a_nulls(pos)) && ({ tpos = hlist_nulls_entry(pos, __typeof__(*tpos), member); 1; }); \
         pos = list_rcu_deref(hlist_nulls_next_rcu(pos)))

#define hlist_nulls_for_each_entry_safe(tpos, pos, head, member)                              \
    for (({ pos = list_rcu_deref(hlist_nulls_first_rcu(head)); });                            \
         (!is_a_nulls(pos)) && ({                                                             \
             tpos = hlist_nulls_entry(pos, __typeof__(*tpos), member);                        \
             pos = list_rcu_deref(hlist_nulls_next_rcu(pos));                                 \
             1;                                                                               \
         });)
