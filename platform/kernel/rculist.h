// RCU variants of the list and hlist operations: writers publish with release ordering, readers
// walk with dependent loads. Grace periods are the RCU helper's business; this file only orders
// the pointer stores and loads.
#pragma once

#include "platform/kernel/list.h"

// Publishing store and subscribing load of a list pointer. Kept private to the list headers so
// that they do not clash with the RCU helper's own rcu_assign_pointer/rcu_dereference.
#define list_rcu_assign(p, v) __atomic_store_n(&(p), (v), __ATOMIC_RELEASE)
// Orders the load of the pointer before reads made through it, so a reader that sees a new entry
// also sees the fields written before list_rcu_assign published it.
#define list_rcu_deref(p) __atomic_load_n(&(p), __ATOMIC_CONSUME)

#define list_next_rcu(list) ((list)->next)

static inline void INIT_LIST_HEAD_RCU(struct list_head *list)
{
    WRITE_ONCE(list->next, list);
    WRITE_ONCE(list->prev, list);
}

// Writers must exclude each other, since the four stores are not atomic as a group. Readers walk
// only next pointers, so the single store to prev->next decides when the entry becomes visible.
static inline void __list_add_rcu(struct list_head *entry, struct list_head *prev,
                                  struct list_head *next)
{
    entry->next = next;
    entry->prev = prev;
    // Must come after the entry's own links are set: a reader arriving here follows entry->next at
    // once.
    list_rcu_assign(list_next_rcu(prev), entry);
    // Readers don't use prev, so this store can be plain and come after publication.
    next->prev = entry;
}

static inline void list_add_rcu(struct list_head *entry, struct list_head *head)
{
    __list_add_rcu(entry, head, head->next);
}

// The list is circular, so inserting between head->prev and head puts the entry last; on an empty
// list both are the head itself.
static inline void list_add_tail_rcu(struct list_head *entry, struct list_head *head)
{
    __list_add_rcu(entry, head->prev, head);
}

// Readers may still be on the entry: its next pointer stays valid, only prev is poisoned.
static inline void list_del_rcu(struct list_head *entry)
{
    __list_del_entry(entry);
    entry->prev = (struct list_head *)LIST_POISON2;
}

// Swaps entry into old's place with one published store, so a reader meets either old or entry
// there, never a gap. old->next is left intact for readers still standing on old, which therefore
// must not be freed before a grace period.
static inline void list_replace_rcu(struct list_head *old, struct list_head *entry)
{
    entry->next = old->next;
    entry->prev = old->prev;
    list_rcu_assign(list_next_rcu(entry->prev), entry);
    entry->next->prev = entry;
    old->prev = (struct list_head *)LIST_POISON2;
}

#define list_entry_rcu(ptr, type, member) container_of(READ_ONCE(ptr), type, member)

// Loads head->next once and tests that same value. A separate emptiness check followed by a second
// load could see two different states while a writer removes the last entry, and would then turn
// the head into a bogus entry.
#define list_first_or_null_rcu(ptr, type, member)                                             \
    ({                                                                                        \
        struct list_head *head__ = (ptr);                                                     \
        struct list_head *next__ = list_rcu_deref(head__->next);                              \
        next__ != head__ ? list_entry(next__, type, member) : (type *)nullptr;                \
    })

// Gives null when ptr is the last entry, recognised by its next pointer leading back to the head.
#define list_next_or_null_rcu(head, ptr, type, member)                                        \
    ({                                                                                        \
        struct list_head *head__ = (head);                                                    \
        struct list_head *next__ = list_rcu_deref((ptr)->next);                               \
        next__ != head__ ? list_entry(next__, type, member) : (type *)nullptr;                \
    })

// After a full run pos is computed from the head and is not a real entry, so it must not be used.
// Arguments after member are accepted and ignored. The walk belongs inside a read-side section,
// which keeps removed entries from being freed under it.
#define list_for_each_entry_rcu(pos, head, member, ...)                                       \
    for (pos = list_entry(list_rcu_deref((head)->next), __typeof__(*pos), member);            \
         !list_entry_is_head(pos, head, member);                                              \
         pos = list_entry(list_rcu_deref((pos)->member.next), __typeof__(*pos), member))

// Resumes after pos, not at it, so pos must already point to a valid entry.
#define list_for_each_entry_continue_rcu(pos, head, member)                                   \
    for (pos = list_entry(list_rcu_deref((pos)->member.next), __typeof__(*pos), member);      \
         !list_entry_is_head(pos, head, member);                                              \
         pos = list_entry(list_rcu_deref((pos)->member.next), __typeof__(*pos), member))

// ---- hlist ----

#define hlist_first_rcu(head) ((head)->first)
#define hlist_next_rcu(node) ((node)->next)
// The pointer that leads to this node: either the head's first or the previous node's next.
#define hlist_pprev_rcu(node) (*((node)->pprev))

// Leaves n->next alone so that readers on the node can finish their walk. The poisoned pprev means
// the node doesn't count as unhashed afterwards.
static inline void hlist_del_rcu(struct hlist_node *n)
{
    __hlist_del(n);
    n->pprev = (struct hlist_node **)LIST_POISON2;
}

// Does nothing on an unhashed node, so it may be called twice. Clearing pprev marks the node
// unhashed, while next stays usable for current readers.
static inline void hlist_del_init_rcu(struct hlist_node *n)
{
    if (!hlist_unhashed(n)) {
        __hlist_del(n);
        WRITE_ONCE(n->pprev, nullptr);
    }
}

// As with list_replace_rcu, one store through pprev switches readers from old to entry, and old
// keeps its next pointer.
static inline void hlist_replace_rcu(struct hlist_node *old, struct hlist_node *entry)
{
    struct hlist_node *next = old->next;

    entry->next = next;
    entry->pprev = old->pprev;
    list_rcu_assign(*entry->pprev, entry);
    // The last node has no successor whose pprev needs to follow.
    if (next)
        next->pprev = &entry->next;
    old->pprev = (struct hlist_node **)LIST_POISON2;
}

static inline void hlist_add_head_rcu(struct hlist_node *n, struct hlist_head *h)
{
    struct hlist_node *first = h->first;

    n->next = first;
    n->pprev = &h->first;
    list_rcu_assign(hlist_first_rcu(h), n);
    if (first)
        first->pprev = &n->next;
}

// Finds the last node by walking the whole chain, so the cost grows with its length. The walk uses
// plain loads because the caller must already keep other writers out.
static inline void hlist_add_tail_rcu(struct hlist_node *n, struct hlist_head *h)
{
    struct hlist_node *i, *last = nullptr;

    for (i = h->first; i; i = i->next)
        last = i;
    if (last) {
        n->next = last->next;
        n->pprev = &last->next;
        list_rcu_assign(hlist_next_rcu(last), n);
    } else {
        hlist_add_head_rcu(n, h);
    }
}

// Needs no head: next->pprev already addresses the link to change, whether that is h->first or an
// earlier node's next.
static inline void hlist_add_before_rcu(struct hlist_node *n, struct hlist_node *next)
{
    n->pprev = next->pprev;
    n->next = next;
    // Goes through n->pprev, which was just copied from next, so the old link to next now leads to
    // n.
    list_rcu_assign(hlist_pprev_rcu(n), n);
    next->pprev = &n->next;
}

static inline void hlist_add_behind_rcu(struct hlist_node *n, struct hlist_node *prev)
{
    n->next = prev->next;
    n->pprev = &prev->next;
    list_rcu_assign(hlist_next_rcu(prev), n);
    if (n->next)
        n->next->pprev = &n->next;
}

// Ends on a null pos, unlike the circular list walk, so pos can be tested after the loop.
#define hlist_for_each_entry_rcu(pos, head, member, ...)                                      \
    for (pos = hlist_entry_safe(list_rcu_deref(hlist_first_rcu(head)), __typeof__(*(pos)),    \
                                member);                                                      \
         pos;                                                                                 \
         pos = hlist_entry_safe(list_rcu_deref(hlist_next_rcu(&(pos)->member)),              \
                                __typeof__(*(pos)), member))

#define hlist_for_each_entry_continue_rcu(pos, member)                                        \
    for (pos = hlist_entry_safe(list_rcu_deref(hlist_next_rcu(&(pos)->member)),              \
                                __typeof__(*(pos)), member);                                  \
         pos;                                                                                 \
         pos = hlist_entry_safe(list_rcu_deref(hlist_next_rcu(&(pos)->member)),              \
                                __typeof__(*(pos)), member))
