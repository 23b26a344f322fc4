// Notifier chains: priority order, stopping, unregistering, and errno encoding.
#include <gtest/gtest.h>

#include <string>

#include "platform/kernel/errno.h"
#include "platform/kernel/notifier.h"

namespace {

std::string trail;

struct tagged_block {
    struct notifier_block nb;
    char tag;
    int ret;
};

int record(struct notifier_block *nb, unsigned long action, void *data)
{
    tagged_block *t = container_of(nb, tagged_block, nb);
    trail += t->tag;
    if (data)
        *(unsigned long *)data += action;
    return t->ret;
}

// The three chain kinds behind one interface, so each behaviour is checked on all of them.
struct chain_ops {
    const char *name;
    int (*reg)(struct notifier_block *);
    int (*unreg)(struct notifier_block *);
    int (*call)(unsigned long, void *, int, int *);
};

ATOMIC_NOTIFIER_HEAD(atomic_chain);
BLOCKING_NOTIFIER_HEAD(blocking_chain);
RAW_NOTIFIER_HEAD(raw_chain);

const chain_ops kinds[] = {
    {"atomic", [](struct notifier_block *n) { return atomic_notifier_chain_register(&atomic_chain, n); },
     [](struct notifier_block *n) { return atomic_notifier_chain_unregister(&atomic_chain, n); },
     [](unsigned long v, void *d, int nr, int *calls) {
         return __atomic_notifier_call_chain(&atomic_chain, v, d, nr, calls);
     }},
    {"blocking", [](struct notifier_block *n) { return blocking_notifier_chain_register(&blocking_chain, n); },
     [](struct notifier_block *n) { return blocking_notifier_chain_unregister(&blocking_chain, n); },
     [](unsigned long v, void *d, int nr, int *calls) {
         return __blocking_notifier_call_chain(&blocking_chain, v, d, nr, calls);
     }},
    {"raw", [](struct notifier_block *n) { return raw_notifier_chain_register(&raw_chain, n); },
     [](struct notifier_block *n) { return raw_notifier_chain_unregister(&raw_chain, n); },
     [](unsigned long v, void *d, int nr, int *calls) {
         return __raw_notifier_call_chain(&raw_chain, v, d, nr, calls);
     }},
};

} // namespace

TEST(Notifier, PriorityOrderStopAndUnregister)
{
    for (const chain_ops &k : kinds) {
        SCOPED_TRACE(k.name);
        tagged_block a{{record, nullptr, 0}, 'a', NOTIFY_OK};
        tagged_block b{{record, nullptr, 10}, 'b', NOTIFY_DONE};
        tagged_block c{{record, nullptr, 0}, 'c', NOTIFY_OK};
        tagged_block d{{record, nullptr, -5}, 'd', NOTIFY_OK};
        tagged_block e{{record, nullptr, 10}, 'e', NOTIFY_OK};

        // An empty chain answers NOTIFY_DONE without calling anything.
        int calls = 0;
        EXPECT_EQ(NOTIFY_DONE, k.call(1, nullptr, -1, &calls));
        EXPECT_EQ(0, calls);

        for (tagged_block *t : {&a, &b, &c, &d, &e})
            EXPECT_EQ(0, k.reg(&t->nb));
        trail.clear();
        unsigned long sum = 0;
        EXPECT_EQ(NOTIFY_OK, k.call(3, &sum, -1, &calls));
        EXPECT_EQ("beacd", trail); // higher first; equal priorities in registration order
        EXPECT_EQ(5, calls);
        EXPECT_EQ(15ul, sum);

        // Only part of the chain.
        trail.clear();
        calls = 0;
        EXPECT_EQ(NOTIFY_OK, k.call(0, nullptr, 2, &calls));
        EXPECT_EQ("be", trail);
        EXPECT_EQ(2, calls);

        // A stop value ends the walk and is the result.
        e.ret = NOTIFY_BAD;
        trail.clear();
        EXPECT_EQ(NOTIFY_BAD, k.call(0, nullptr, -1, nullptr));
        EXPECT_EQ("be", trail);

        EXPECT_EQ(0, k.unreg(&e.nb));
        EXPECT_EQ(-ENOENT, k.unreg(&e.nb));
        trail.clear();
        EXPECT_EQ(NOTIFY_OK, k.call(0, nullptr, -1, nullptr));
        EXPECT_EQ("bacd", trail);
        for (tagged_block *t : {&a, &b, &c, &d})
            EXPECT_EQ(0, k.unreg(&t->nb));
    }
}

namespace {

ATOMIC_NOTIFIER_HEAD(self_chain);

int unregister_self(struct notifier_block *nb, unsigned long, void *)
{
    trail += 's';
    atomic_notifier_chain_unregister(&self_chain, nb);
    return NOTIFY_DONE;
}

} // namespace

TEST(Notifier, CallbackMayUnregisterItself)
{
    tagged_block after{{record, nullptr, 0}, 'z', NOTIFY_OK};
    struct notifier_block self = {unregister_self, nullptr, 1};
    atomic_notifier_chain_register(&self_chain, &self);
    atomic_notifier_chain_register(&self_chain, &after.nb);
    trail.clear();
    EXPECT_EQ(NOTIFY_OK, atomic_notifier_call_chain(&self_chain, 0, nullptr));
    EXPECT_EQ("sz", trail);
    trail.clear();
    atomic_notifier_call_chain(&self_chain, 0, nullptr);
    EXPECT_EQ("z", trail);
}

TEST(Notifier, ErrnoRoundTrip)
{
    EXPECT_EQ(NOTIFY_OK, notifier_from_errno(0));
    for (int err : {-EINVAL, -ENOMEM, -EBUSY, -EOPNOTSUPP}) {
        int n = notifier_from_errno(err);
        EXPECT_TRUE(n & NOTIFY_STOP_MASK);
        EXPECT_EQ(err, notifier_to_errno(n));
    }
    EXPECT_EQ(0, notifier_to_errno(NOTIFY_OK));
    EXPECT_EQ(0, notifier_to_errno(NOTIFY_STOP));
    EXPECT_EQ(0, notifier_to_errno(NOTIFY_DONE));
    EXPECT_EQ(0x8000, NOTIFY_STOP_MASK);
    EXPECT_EQ(0x8001, NOTIFY_STOP);
    EXPECT_EQ(0x8002, NOTIFY_BAD);
}
