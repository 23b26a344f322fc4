// IPsec policy records: allocation, the death of a policy, and freeing on its last reference.
#include "platform/kernel/bug.h"
#include "platform/kernel/export.h"
#include "platform/kernel/slab.h"
#include "platform/net/xfrm.h"

extern "C" struct xfrm_policy *xfrm_policy_alloc(struct net *net, gfp_t gfp)
{
    auto *policy = static_cast<struct xfrm_policy *>(kzalloc(sizeof(struct xfrm_policy), gfp));
    if (!policy)
        return nullptr;
    policy->xp_net = net;
    refcount_set(&policy->refcnt, 1);
    return policy;
}

extern "C" void xfrm_policy_destroy(struct xfrm_policy *policy)
{
    // Only a dead policy may go: a live one is still on its namespace's list.
    BUG_ON(!policy->dead);
    kfree(policy);
}

extern "C" void xfrm_policy_kill(struct xfrm_policy *policy)
{
    policy->dead = true;
    xfrm_pol_put(policy);
}

EXPORT_SYMBOL(xfrm_policy_alloc);
EXPORT_SYMBOL(xfrm_policy_destroy);
