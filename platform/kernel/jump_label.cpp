// Static key counting. Slow paths are serialised as on the platform, where they patch code;
// readers only load the count.
#include "platform/kernel/jump_label.h"

#include <mutex>

#include "platform/kernel/export.h"
#include "platform/kernel/printk.h"

namespace {

// Serialises the slow paths, where a key's count may move between 0 and 1, and guards updates.
// Counting between positive values goes on without it.
std::mutex jump_label_mutex;
u32 updates;

int load(struct static_key *key)
{
    return __atomic_load_n(&key->enabled, __ATOMIC_ACQUIRE);
}

void store(struct static_key *key, int v)
{
    __atomic_store_n(&key->enabled, v, __ATOMIC_RELEASE);
}

} // namespace

extern "C" {

void static_key_slow_inc(struct static_key *key)
{
    // Fast path: an enabled key only counts up.
    int v = load(key);
    // A failed exchange reloads v, so the loop retests a fresh count. If it has dropped to 0, the
    // mutex path takes over.
    while (v > 0) {
        if (__atomic_compare_exchange_n(&key->enabled, &v, v + 1, false, __ATOMIC_ACQ_REL,
                                        __ATOMIC_ACQUIRE))
            return;
    }
    std::lock_guard<std::mutex> guard(jump_label_mutex);
    if (load(key) == 0) {
        store(key, 1);
        updates++;
    } else {
        // Another thread enabled the key before the lock was taken. The add is atomic because
        // fast-path callers may be counting at the same moment.
        __atomic_fetch_add(&key->enabled, 1, __ATOMIC_ACQ_REL);
    }
}

void static_key_slow_dec(struct static_key *key)
{
    int v = load(key);
    // Stops at 1: the step to 0 turns the branch off and belongs to the mutex path.
    while (v > 1) {
        if (__atomic_compare_exchange_n(&key->enabled, &v, v - 1, false, __ATOMIC_ACQ_REL,
                                        __ATOMIC_ACQUIRE))
            return;
    }
    std::lock_guard<std::mutex> guard(jump_label_mutex);
    v = load(key);
    if (v <= 0) {
        printk(KERN_WARNING "jump label: negative count!\n");
        return;
    }
    store(key, v - 1);
    if (v == 1)
        updates++;
}

void static_key_enable(struct static_key *key)
{
    int v = load(key);
    if (v > 0) {
        if (v != 1)
            printk(KERN_WARNING "static_key_enable: count %d\n", v);
        return;
    }
    std::lock_guard<std::mutex> guard(jump_label_mutex);
    if (load(key) == 0) {
        store(key, 1);
        updates++;
    }
}

void static_key_disable(struct static_key *key)
{
    int v = load(key);
    if (v != 1) {
        if (v != 0)
            printk(KERN_WARNING "static_key_disable: count %d\n", v);
        return;
    }
    std::lock_guard<std::mutex> guard(jump_label_mutex);
    int one = 1;
    // An exchange rather than a store: if a fast-path increment has just made the count 2, it
    // fails and the key stays on.
    if (__atomic_compare_exchange_n(&key->enabled, &one, 0, false, __ATOMIC_ACQ_REL,
                                    __ATOMIC_ACQUIRE))
        updates++;
}

void jump_label_init(void)
{
}

u32 jump_label_update_count(void)
{
    // From 0, two increments and two decrements (0, 1, 2, 1, 0) add 2 to this total: one switch
    // on, one off.
    std::lock_guard<std::mutex> guard(jump_label_mutex);
    return updates;
}

EXPORT_SYMBOL(static_key_slow_inc);
EXPORT_SYMBOL(static_key_slow_dec);
EXPORT_SYMBOL(static_key_enable);
EXPORT_SYMBOL(static_key_disable);
}
