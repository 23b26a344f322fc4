// Notifier chains: a singly linked list sorted by priority, published with release stores so
// that atomic-chain readers can walk it without a lock while a writer inserts.
#include "platform/kernel/notifier.h"

#include <mutex>

#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/kernel/printk.h"

namespace {

// Serialises writers of atomic chains (the platform uses a spinlock per head; one host lock
// for all of them is enough here, since registration is rare).
std::mutex atomic_chain_writers;

int chain_register(struct notifier_block **nl, struct notifier_block *n)
{
    while (*nl) {
        if (*nl == n) {
            printk(KERN_WARNING "notifier: double register detected\n");
            return 0;
        }
        if (n->priority > (*nl)->priority)
            break;
        nl = &((*nl)->next);
    }
    n->next = *nl;
    __atomic_store_n(nl, n, __ATOMIC_RELEASE);
    return 0;
}

int chain_unregister(struct notifier_block **nl, struct notifier_block *n)
{
    while (*nl) {
        if (*nl == n) {
            __atomic_store_n(nl, n->next, __ATOMIC_RELEASE);
            return 0;
        }
        nl = &((*nl)->next);
    }
    return -ENOENT;
}

int call_chain(struct notifier_block **nl, unsigned long val, void *v, int nr_to_call,
               int *nr_calls)
{
    int ret = NOTIFY_DONE;
    struct notifier_block *nb = __atomic_load_n(nl, __ATOMIC_ACQUIRE);

    while (nb && nr_to_call) {
        // Read next first: the callback may unregister itself.
        struct notifier_block *next_nb = __atomic_load_n(&nb->next, __ATOMIC_ACQUIRE);
        ret = nb->notifier_call(nb, val, v);
        if (nr_calls)
            (*nr_calls)++;
        if (ret & NOTIFY_STOP_MASK)
            break;
        nb = next_nb;
        nr_to_call--;
    }
    return ret;
}

} // namespace

extern "C" {

int atomic_notifier_chain_register(struct atomic_notifier_head *nh, struct notifier_block *n)
{
    std::lock_guard<std::mutex> guard(atomic_chain_writers);
    return chain_register(&nh->head, n);
}

int atomic_notifier_chain_unregister(struct atomic_notifier_head *nh, struct notifier_block *n)
{
    std::lock_guard<std::mutex> guard(atomic_chain_writers);
    return chain_unregister(&nh->head, n);
}

int __atomic_notifier_call_chain(struct atomic_notifier_head *nh, unsigned long val, void *v,
                                 int nr_to_call, int *nr_calls)
{
    return call_chain(&nh->head, val, v, nr_to_call, nr_calls);
}

int atomic_notifier_call_chain(struct atomic_notifier_head *nh, unsigned long val, void *v)
{
    return call_chain(&nh->head, val, v, -1, nullptr);
}

int blocking_notifier_chain_register(struct blocking_notifier_head *nh, struct notifier_block *n)
{
    pthread_rwlock_wrlock(&nh->rwsem);
    int ret = chain_register(&nh->head, n);
    pthread_rwlock_unlock(&nh->rwsem);
    return ret;
}

int blocking_notifier_chain_unregister(struct blocking_notifier_head *nh,
                                       struct notifier_block *n)
{
    pthread_rwlock_wrlock(&nh->rwsem);
    int ret = chain_unregister(&nh->head, n);
    pthread_rwlock_unlock(&nh->rwsem);
    return ret;
}

int __blocking_notifier_call_chain(struct blocking_notifier_head *nh, unsigned long val, void *v,
                                   int nr_to_call, int *nr_calls)
{
    int ret = NOTIFY_DONE;
    // An empty chain is answered without the lock, as on the platform.
    if (__atomic_load_n(&nh->head, __ATOMIC_ACQUIRE)) {
        pthread_rwlock_rdlock(&nh->rwsem);
        ret = call_chain(&nh->head, val, v, nr_to_call, nr_calls);
        pthread_rwlock_unlock(&nh->rwsem);
    }
    return ret;
}

int blocking_notifier_call_chain(struct blocking_notifier_head *nh, unsigned long val, void *v)
{
    return __blocking_notifier_call_chain(nh, val, v, -1, nullptr);
}

int raw_notifier_chain_register(struct raw_notifier_head *nh, struct notifier_block *n)
{
    return chain_register(&nh->head, n);
}

int raw_notifier_chain_unregister(struct raw_notifier_head *nh, struct notifier_block *n)
{
    return chain_unregister(&nh->head, n);
}

int __raw_notifier_call_chain(struct raw_notifier_head *nh, unsigned long val, void *v,
                              int nr_to_call, int *nr_calls)
{
    return call_chain(&nh->head, val, v, nr_to_call, nr_calls);
}

int raw_notifier_call_chain(struct raw_notifier_head *nh, unsigned long val, void *v)
{
    return call_chain(&nh->head, val, v, -1, nullptr);
}

EXPORT_SYMBOL(atomic_notifier_chain_register);
EXPORT_SYMBOL(atomic_notifier_chain_unregister);
EXPORT_SYMBOL(__atomic_notifier_call_chain);
EXPORT_SYMBOL(atomic_notifier_call_chain);
EXPORT_SYMBOL(blocking_notifier_chain_register);
EXPORT_SYMBOL(blocking_notifier_chain_unregister);
EXPORT_SYMBOL(__blocking_notifier_call_chain);
EXPORT_SYMBOL(blocking_notifier_call_chain);
EXPORT_SYMBOL(raw_notifier_chain_register);
EXPORT_SYMBOL(raw_notifier_chain_unregister);
EXPORT_SYMBOL(__raw_notifier_call_chain);
EXPORT_SYMBOL(raw_notifier_call_chain);
}
