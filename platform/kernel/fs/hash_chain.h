// Chained hash table over records that carry their own links (the dentry and inode caches).
// Buckets double when the table holds as many records as buckets; a record is added at the head
// of its chain, so among records of equal keys the newest is found first, also after a growth.
// The caller's lock guards it; the hash of a record must not change while it is in the table.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "platform/kernel/types.h"

template <typename T, T *T::*Next, T *T::*Prev, u32 (*HashOf)(const T *)>
struct kx_chain_hash {
    T **heads = nullptr;
    u32 size = 0; // buckets, a power of two
    u32 count = 0;

    T *bucket(u32 hash) const { return size ? heads[hash & (size - 1)] : nullptr; }

    void insert(T *obj)
    {
        if (count >= size)
            grow();
        if (!size) {
            obj->*Next = obj->*Prev = nullptr; // no memory for buckets: not findable
            return;
        }
        link(obj, HashOf(obj));
        count++;
    }

    void remove(T *obj)
    {
        T *prev = obj->*Prev, *next = obj->*Next;
        if (prev)
            prev->*Next = next;
        else if (size && heads[HashOf(obj) & (size - 1)] == obj)
            heads[HashOf(obj) & (size - 1)] = next;
        else
            return; // never linked
        if (next)
            next->*Prev = prev;
        obj->*Next = obj->*Prev = nullptr;
        count--;
    }

private:
    void link(T *obj, u32 hash)
    {
        T **head = &heads[hash & (size - 1)];
        obj->*Prev = nullptr;
        obj->*Next = *head;
        if (*head)
            (*head)->*Prev = obj;
        *head = obj;
    }

    void grow()
    {
        u32 nsize = size ? size * 2 : 256;
        T **fresh = (T **)calloc(nsize, sizeof(T *));
        if (!fresh)
            return; // chains grow longer instead
        T **old = heads;
        u32 osize = size;
        heads = fresh;
        size = nsize;
        for (u32 i = 0; i < osize; i++) {
            T *tail = old[i];
            while (tail && tail->*Next)
                tail = tail->*Next;
            // Oldest first, each to the head of its new chain: the order among equals stays.
            for (T *o = tail; o;) {
                T *prev = o->*Prev;
                link(o, HashOf(o));
                o = prev;
            }
        }
        free(old);
    }
};

// Mixes a pointer into a hash (the parent of a name, the super block of an inode number).
static inline u32 kx_hash_ptr(const void *p, u32 h)
{
    u64 v = (u64)(uintptr_t)p;
    v ^= v >> 29;
    v *= 0x9e3779b97f4a7c15ull;
    return h ^ (u32)(v >> 32) ^ (u32)v;
}
