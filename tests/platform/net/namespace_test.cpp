// Namespaces: capabilities across user namespaces, per-namespace operations for new and existing
// network namespaces, and the undoing of a failed set-up.
#include <gtest/gtest.h>

#include <vector>

#include "platform/kernel/errno.h"
#include "platform/net/net_namespace.h"

TEST(NsCapable, OwnNamespaceEffectiveSetAndOwnership)
{
    struct user_namespace *child = kx_user_ns_create(&init_user_ns, kuid_t{1000});
    struct user_namespace *grandchild = kx_user_ns_create(child, kuid_t{2000});
    struct Case {
        const char *what;
        u32 uid;
        kernel_cap_t caps;
        struct user_namespace *task_ns, *ns;
        bool want;
    };
    const Case cases[] = {
        {"root in its own namespace", 0, CAP_FULL_SET, &init_user_ns, &init_user_ns, true},
        {"root of init reaches a child", 0, CAP_FULL_SET, &init_user_ns, child, true},
        {"without the capability", 0, CAP_FULL_SET & ~CAP_TO_MASK(CAP_NET_ADMIN), &init_user_ns, &init_user_ns, false},
        {"child task in init", 0, CAP_FULL_SET, child, &init_user_ns, false},
        {"child task in its own", 0, CAP_TO_MASK(CAP_NET_ADMIN), child, child, true},
        {"stranger without caps", 3000, 0, &init_user_ns, grandchild, false},
        {"owner of the child reaches the grandchild", 1000, 0, &init_user_ns, grandchild, true},
        {"owner of the child, no caps", 1000, 0, &init_user_ns, child, true},
        {"owner inside child of grandchild", 2000, 0, child, grandchild, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        kx_set_current_cred(kuid_t{c.uid}, c.caps, c.task_ns);
        EXPECT_EQ(ns_capable(c.ns, CAP_NET_ADMIN), c.want);
    }
    kx_set_current_cred(kuid_t{0}, CAP_FULL_SET, &init_user_ns);
    EXPECT_TRUE(capable(CAP_NET_ADMIN));
    put_user_ns(grandchild);
    put_user_ns(child);
}

namespace {

std::vector<struct net *> inited, exited;
int fail_init_of = 0; // the nth init call fails with -ENOMEM
int init_calls;

int test_init(struct net *net)
{
    if (++init_calls == fail_init_of)
        return -ENOMEM;
    inited.push_back(net);
    return 0;
}

void test_exit(struct net *net) { exited.push_back(net); }

} // namespace

TEST(NetNamespace, PernetOperationsSeeEveryNamespace)
{
    struct pernet_operations ops = {{nullptr, nullptr}, test_init, test_exit};
    ASSERT_EQ(register_pernet_subsys(&ops), 0);
    ASSERT_EQ(inited, std::vector<struct net *>{&init_net});

    struct user_namespace *uns = kx_user_ns_create(&init_user_ns, kuid_t{1000});
    struct net *net = copy_net_ns(CLONE_NEWNET, uns, &init_net);
    ASSERT_FALSE(IS_ERR(net));
    EXPECT_EQ(net->user_ns, uns);
    EXPECT_EQ(inited.back(), net);
    EXPECT_TRUE(list_empty(&net->dev_base_head));
    EXPECT_EQ(copy_net_ns(0, uns, net), net);
    put_net(net);
    EXPECT_TRUE(exited.empty());
    put_net(net);
    EXPECT_EQ(exited, std::vector<struct net *>{net});

    fail_init_of = init_calls + 1;
    EXPECT_EQ(PTR_ERR(copy_net_ns(CLONE_NEWNET, uns, &init_net)), -ENOMEM);
    unregister_pernet_subsys(&ops);
    EXPECT_EQ(exited.back(), &init_net);
    put_user_ns(uns);
}
