// Doubly linked lists (list_head) and hash lists with a single-pointer head (hlist), as on the
// platform: intrusive nodes, reached from their container through container_of.
#pragma once

#include "platform/kernel/types.h"

// Deleted entries point at these addresses, as on the 32-bit platform, so that a use after
// list_del faults at a recognisable address. Integer-to-pointer casts keep them valid C++ on both
// builds; they are never dereferenced.
#define LIST_POISON1 ((void *)(uintptr_t)0x00000100)
#define LIST_POISON2 ((void *)(uintptr_t)0x00000122)

struct list_head {
    struct list_head *next, *prev;
};

struct hlist_node {
    struct hlist_node *next, **pprev;
};

struct hlist_head {
    struct hlist_node *first;
};

#define LIST_HEAD_INIT(name) {&(name), &(name)}
#define LIST_HEAD(name) struct list_head name = LIST_HEAD_INIT(name)

static inline void INIT_LIST_HEAD(struct list_head *list)
{
    WRITE_ONCE(list->next, list);
    list->prev = list;
}

static inline void __list_add(struct list_head *entry, struct list_head *prev,
                              struct list_head *next)
{
    next->prev = entry;
    entry->next = next;
    entry->prev = prev;
    WRITE_ONCE(prev->next, entry);
}

// Adds after head (stack order).
static inline void list_add(struct list_head *entry, struct list_head *head)
{
    __list_add(entry, head, head->next);
}

// Adds before head (queue order).
static inline void list_add_tail(struct list_head *entry, struct list_head *head)
{
    __list_add(entry, head->prev, head);
}

static inline void __list_del(struct list_head *prev, struct list_head *next)
{
    next->prev = prev;
    WRITE_ONCE(prev->next, next);
}

static inline void __list_del_entry(struct list_head *entry)
{
    __list_del(entry->prev, entry->next);
}

static inline void list_del(struct list_head *entry)
{
    __list_del_entry(entry);
    entry->next = (struct list_head *)LIST_POISON1;
    entry->prev = (struct list_head *)LIST_POISON2;
}

static inline void list_del_init(struct list_head *entry)
{
    __list_del_entry(entry);
    INIT_LIST_HEAD(entry);
}

static inline void list_replace(struct list_head *old, struct list_head *entry)
{
    entry->next = old->next;
    entry->next->prev = entry;
    entry->prev = old->prev;
    entry->prev->next = entry;
}

static inline void list_replace_init(struct list_head *old, struct list_head *entry)
{
    list_replace(old, entry);
    INIT_LIST_HEAD(old);
}

static inline void list_move(struct list_head *list, struct list_head *head)
{
    __list_del_entry(list);
    list_add(list, head);
}

static inline void list_move_tail(struct list_head *list, struct list_head *head)
{
    __list_del_entry(list);
    list_add_tail(list, head);
}

static inline int list_is_first(const struct list_head *list, const struct list_head *head)
{
    return list->prev == head;
}

static inline int list_is_last(const struct list_head *list, const struct list_head *head)
{
    return list->next == head;
}

static inline int list_empty(const struct list_head *head)
{
    return READ_ONCE(head->next) == head;
}

static inline int list_is_singular(const struct list_head *head)
{
    return !list_empty(head) && (head->next == head->prev);
}

static inline void __list_splice(const struct list_head *list, struct list_head *prev,
                                 struct list_head *next)
{
    struct list_head *first = list->next;
    struct list_head *last = list->prev;

    first->prev = prev;
    prev->next = first;
    last->next = next;
    next->prev = last;
}

// Joins list in front of head's first entry; list itself is left as it was (not reinitialised).
static inline void list_splice(const struct list_head *list, struct list_head *head)
{
    if (!list_empty(list))
        __list_splice(list, head, head->next);
}

static inline void list_splice_tail(struct list_head *list, struct list_head *head)
{
    if (!list_empty(list))
        __list_splice(list, head->prev, head);
}

static inline void list_splice_init(struct list_head *list, struct list_head *head)
{
    if (!list_empty(list)) {
        __list_splice(list, head, head->next);
        INIT_LIST_HEAD(list);
    }
}

static inline void list_splice_tail_init(struct list_head *list, struct list_head *head)
{
    if (!list_empty(list)) {
        __list_splice(list, head->prev, head);
        INIT_LIST_HEAD(list);
    }
}

#define list_entry(ptr, type, member) container_of(ptr, type, member)
#define list_first_entry(ptr, type, member) list_entry((ptr)->next, type, member)
#define list_last_entry(ptr, type, member) list_entry((ptr)->prev, type, member)
#define list_first_entry_or_null(ptr, type, member)                                           \
    ({                                                                                        \
        struct list_head *head__ = (ptr);                                                     \
        struct list_head *pos__ = READ_ONCE(head__->next);                                    \
        pos__ != head__ ? list_entry(pos__, type, member) : (type *)nullptr;                  \
    })
#define list_next_entry(pos, member) list_entry((pos)->member.next, __typeof__(*(pos)), member)
#define list_prev_entry(pos, member) list_entry((pos)->member.prev, __typeof__(*(pos)), member)

// True when pos is the container computed from the head itself. Computed by address arithmetic
// only: the head is not inside such a container, so pos->member must not be formed.
#define list_entry_is_head(pos, head, member)                                                 \
    ((const struct list_head *)((const char *)(pos) + offsetof(__typeof__(*(pos)), member)) == \
     (head))

#define list_for_each(pos, head) for (pos = (head)->next; pos != (head); pos = pos->next)
#define list_for_each_prev(pos, head) for (pos = (head)->prev; pos != (head); pos = pos->prev)
#define list_for_each_safe(pos, n, head)                                                      \
    for (pos = (head)->next, n = pos->next; pos != (head); pos = n, n = pos->next)

#define list_for_each_entry(pos, head, member)                                                \
    for (pos = list_first_entry(head, __typeof__(*pos), member);                              \
         !list_entry_is_head(pos, head, member); pos = list_next_entry(pos, member))

#define list_for_each_entry_reverse(pos, head, member)                                        \
    for (pos = list_last_entry(head, __typeof__(*pos), member);                               \
         !list_entry_is_head(pos, head, member); pos = list_prev_entry(pos, member))

// Continues after pos (which must be an entry or the value left by a finished loop).
#define list_for_each_entry_continue(pos, head, member)                                       \
    for (pos = list_next_entry(pos, member); !list_entry_is_head(pos, head, member);          \
         pos = list_next_entry(pos, member))

#define list_for_each_entry_from(pos, head, member)                                           \
    for (; !list_entry_is_head(pos, head, member); pos = list_next_entry(pos, member))

#define list_for_each_entry_safe(pos, n, head, member)                                        \
    for (pos = list_first_entry(head, __typeof__(*pos), member),                              \
        n = list_next_entry(pos, member);                                                     \
         !list_entry_is_head(pos, head, member); pos = n, n = list_next_entry(n, member))

#define list_for_each_entry_safe_reverse(pos, n, head, member)                                \
    for (pos = list_last_entry(head, __typeof__(*pos), member),                               \
        n = list_prev_entry(pos, member);                                                     \
         !list_entry_is_head(pos, head, member); pos = n, n = list_prev_entry(n, member))

// ---- hlist ----

#define HLIST_HEAD_INIT {nullptr}
#define HLIST_HEAD(name) struct hlist_head name = {nullptr}
#define INIT_HLIST_HEAD(ptr) ((ptr)->first = nullptr)

static inline void INIT_HLIST_NODE(struct hlist_node *h)
{
    h->next = nullptr;
    h->pprev = nullptr;
}

static inline int hlist_unhashed(const struct hlist_node *h)
{
    return !h->pprev;
}

static inline int hlist_empty(const struct hlist_head *h)
{
    return !READ_ONCE(h->first);
}

static inline void __hlist_del(struct hlist_node *n)
{
    struct hlist_node *next = n->next;
    struct hlist_node **pprev = n->pprev;

    __atomic_store_n(pprev, next, __ATOMIC_RELAXED);
    if (next)
        next->pprev = pprev;
}

static inline void hlist_del(struct hlist_node *n)
{
    __hlist_del(n);
    n->next = (struct hlist_node *)LIST_POISON1;
    n->pprev = (struct hlist_node **)LIST_POISON2;
}

static inline void hlist_del_init(struct hlist_node *n)
{
    if (!hlist_unhashed(n)) {
        __hlist_del(n);
        INIT_HLIST_NODE(n);
    }
}

static inline void hlist_add_head(struct hlist_node *n, struct hlist_head *h)
{
    struct hlist_node *first = h->first;

    n->next = first;
    if (first)
        first->pprev = &n->next;
    WRITE_ONCE(h->first, n);
    n->pprev = &h->first;
}

// Adds n before next, which must be in a list.
static inline void hlist_add_before(struct hlist_node *n, struct hlist_node *next)
{
    n->pprev = next->pprev;
    n->next = next;
    next->pprev = &n->next;
    __atomic_store_n(n->pprev, n, __ATOMIC_RELAXED);
}

// Adds n after prev, which must be in a list.
static inline void hlist_add_behind(struct hlist_node *n, struct hlist_node *prev)
{
    n->next = prev->next;
    WRITE_ONCE(prev->next, n);
    n->pprev = &prev->next;
    if (n->next)
        n->next->pprev = &n->next;
}

static inline void hlist_move_list(struct hlist_head *old, struct hlist_head *entry)
{
    entry->first = old->first;
    if (entry->first)
        entry->first->pprev = &entry->first;
    old->first = nullptr;
}

#define hlist_entry(ptr, type, member) container_of(ptr, type, member)
#define hlist_entry_safe(ptr, type, member)                                                   \
    ({                                                                                        \
        __typeof__(ptr) ptr__ = (ptr);                                                        \
        ptr__ ? hlist_entry(ptr__, type, member) : (type *)nullptr;                           \
    })

#define hlist_for_each(pos, head) for (pos = (head)->first; pos; pos = pos->next)
#define hlist_for_each_safe(pos, n, head)                                                     \
    for (pos = (head)->first; pos && ({ n = pos->next; 1; }); pos = n)

#define hlist_for_each_entry(pos, head, member)                                               \
    for (pos = hlist_entry_safe((head)->first, __typeof__(*(pos)), member); pos;              \
         pos = hlist_entry_safe((pos)->member.next, __typeof__(*(pos)), member))

#define hlist_for_each_entry_continue(pos, member)                                            \
    for (pos = hlist_entry_safe((pos)->member.next, __typeof__(*(pos)), member); pos;         \
         pos = hlist_entry_safe((pos)->member.next, __typeof__(*(pos)), member))

#define hlist_for_each_entry_from(pos, member)                                                \
    for (; pos; pos = hlist_entry_safe((pos)->member.next, __typeof__(*(pos)), member))

// n is a struct hlist_node * holding the next node, so pos may be freed in the body.
#define hlist_for_each_entry_safe(pos, n, head, member)                                       \
    for (pos = hlist_entry_safe((head)->first, __typeof__(*pos), member);                     \
         pos && ({ n = pos->member.next; 1; });                                               \
         pos = hlist_entry_safe(n, __typeof__(*pos), member))
