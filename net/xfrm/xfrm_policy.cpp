// A namespace's IPsec policy list with the change notification of the initial namespace: every
// policy linked into or unlinked from the list is told to the outside fast-path module, which
// must not forward packets past a policy.
#include <cstring>

#include "net/core/notify.h"
#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/kernel/slab.h"
#include "platform/kernel/spinlock.h"
#include "platform/net/xfrm.h"

extern "C" {
void fp_xfrm_changed_nop(int delta) { (void)delta; }
void (*fp_xfrm_changed)(int delta) = fp_xfrm_changed_nop;
}
EXPORT_SYMBOL(fp_xfrm_changed);
EXPORT_SYMBOL(fp_xfrm_changed_nop);

namespace {

// Under the namespace's policy lock.
void xfrm_policy_link(struct xfrm_policy *pol, int dir)
{
    struct net *net = xp_net(pol);
    pol->next = net->xfrm.policy_all;
    net->xfrm.policy_all = pol;
    pol->linked = true;
    net->xfrm.policy_count[dir]++;
    xfrm_pol_hold(pol);
    if (net_eq(net, &init_net))
        fp_xfrm_changed(1);
}

// Under the namespace's policy lock; NULL when the policy was not linked.
struct xfrm_policy *__xfrm_policy_unlink(struct xfrm_policy *pol, int dir)
{
    struct net *net = xp_net(pol);
    if (!pol->linked)
        return nullptr;
    for (struct xfrm_policy **pp = &net->xfrm.policy_all; *pp; pp = &(*pp)->next) {
        if (*pp == pol) {
            *pp = pol->next;
            break;
        }
    }
    pol->next = nullptr;
    pol->linked = false;
    net->xfrm.policy_count[dir]--;
    if (net_eq(net, &init_net))
        fp_xfrm_changed(-1);
    return pol;
}

bool same_policy(const struct xfrm_policy *a, const struct xfrm_policy *b)
{
    return a->type == b->type && a->if_id == b->if_id &&
           memcmp(&a->selector, &b->selector, sizeof(a->selector)) == 0;
}

// A new index that no linked policy has, with the direction in its low three bits.
u32 xfrm_gen_index(struct net *net, int dir, u32 index)
{
    for (;;) {
        u32 idx = index ? index : (net->xfrm.policy_idx_generator += 8) | (u32)dir;
        if (!idx) {
            idx = 8 | (u32)dir;
            net->xfrm.policy_idx_generator = 8;
        }
        bool found = false;
        for (struct xfrm_policy *p = net->xfrm.policy_all; p; p = p->next)
            found |= p->index == idx;
        if (!found)
            return idx;
        index = 0;
    }
}

} // namespace

extern "C" int xfrm_policy_insert(int dir, struct xfrm_policy *policy, int excl)
{
    struct net *net = xp_net(policy);
    spin_lock_bh(&net->xfrm.xfrm_policy_lock);
    struct xfrm_policy *delpol = nullptr;
    for (struct xfrm_policy *p = net->xfrm.policy_all; p; p = p->next) {
        if ((p->index & XFRM_POLICY_MASK) == (u32)dir && same_policy(p, policy) &&
            p->priority == policy->priority) {
            if (excl) {
                spin_unlock_bh(&net->xfrm.xfrm_policy_lock);
                return -EEXIST;
            }
            delpol = p;
            break;
        }
    }
    xfrm_policy_link(policy, dir);
    // The insert entry tells once more on top of the link: an inserted policy reports +2.
    if (net_eq(net, &init_net))
        fp_xfrm_changed(1);
    policy->index = delpol ? delpol->index : xfrm_gen_index(net, dir, policy->index);
    if (delpol)
        __xfrm_policy_unlink(delpol, dir);
    spin_unlock_bh(&net->xfrm.xfrm_policy_lock);
    if (delpol)
        xfrm_policy_kill(delpol);
    return 0;
}

extern "C" int xfrm_policy_delete(struct xfrm_policy *pol, int dir)
{
    struct net *net = xp_net(pol);
    spin_lock_bh(&net->xfrm.xfrm_policy_lock);
    pol = __xfrm_policy_unlink(pol, dir);
    spin_unlock_bh(&net->xfrm.xfrm_policy_lock);
    if (!pol)
        return -ENOENT;
    xfrm_policy_kill(pol);
    return 0;
}

extern "C" int xfrm_sk_policy_insert(struct xfrm_sock_policies *sp, struct net *net, int dir,
                                     struct xfrm_policy *pol)
{
    spin_lock_bh(&net->xfrm.xfrm_policy_lock);
    struct xfrm_policy *old = sp->sk_policy[dir];
    sp->sk_policy[dir] = pol;
    if (pol) {
        pol->index = xfrm_gen_index(net, XFRM_POLICY_MAX + dir, 0);
        xfrm_policy_link(pol, XFRM_POLICY_MAX + dir);
    }
    if (old)
        __xfrm_policy_unlink(old, XFRM_POLICY_MAX + dir);
    spin_unlock_bh(&net->xfrm.xfrm_policy_lock);
    if (old)
        xfrm_policy_kill(old);
    return 0;
}

extern "C" int __xfrm_sk_clone_policy(struct xfrm_sock_policies *to, const struct xfrm_sock_policies *from,
                                      struct net *net)
{
    for (int dir = 0; dir < 2; dir++) {
        const struct xfrm_policy *old = from->sk_policy[dir];
        if (!old)
            continue;
        struct xfrm_policy *p = xfrm_policy_alloc(net, GFP_ATOMIC);
        if (!p)
            return -ENOMEM;
        p->selector = old->selector;
        p->priority = old->priority;
        p->if_id = old->if_id;
        p->type = old->type;
        p->action = old->action;
        spin_lock_bh(&net->xfrm.xfrm_policy_lock);
        p->index = xfrm_gen_index(net, XFRM_POLICY_MAX + dir, 0);
        xfrm_policy_link(p, XFRM_POLICY_MAX + dir);
        spin_unlock_bh(&net->xfrm.xfrm_policy_lock);
        xfrm_pol_put(p);
        to->sk_policy[dir] = p;
    }
    return 0;
}

extern "C" void xfrm_sk_free_policy(struct xfrm_sock_policies *sp, struct net *net)
{
    (void)net;
    for (int dir = 0; dir < 2; dir++) {
        struct xfrm_policy *pol = sp->sk_policy[dir];
        if (pol) {
            xfrm_policy_delete(pol, XFRM_POLICY_MAX + dir);
            sp->sk_policy[dir] = nullptr;
        }
    }
}

EXPORT_SYMBOL(xfrm_policy_insert);
EXPORT_SYMBOL(xfrm_policy_delete);
EXPORT_SYMBOL(xfrm_sk_policy_insert);
