// Netfilter hook registration with the change notification of the initial namespace: an outside
// fast-path module hears of every hook that comes or goes, so that it lets such packets through
// the stack.
#include "net/core/notify.h"
#include "platform/kernel/bug.h"
#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/kernel/rcupdate.h"
#include "platform/net/netfilter.h"

extern "C" {
void fp_nf_changed_nop(int delta, u8 pf)
{
    (void)delta;
    (void)pf;
}
void (*fp_nf_changed)(int delta, u8 pf) = fp_nf_changed_nop;
}
EXPORT_SYMBOL(fp_nf_changed);
EXPORT_SYMBOL(fp_nf_changed_nop);

namespace {

int __nf_register_net_hook(struct net *net, int pf, const struct nf_hook_ops *reg)
{
    struct nf_hook_entries **pp = nf_hook_entry_head(net, pf, reg->hooknum, reg->dev);
    if (!pp)
        return -EINVAL;
    mutex_lock(&nf_hook_mutex);
    struct nf_hook_entries *p = *pp;
    struct nf_hook_entries *new_hooks = nf_hook_entries_grow(p, reg);
    // Told before the result is known: a registration that fails here has still reported +1.
    if (net_eq(net, &init_net))
        fp_nf_changed(1, reg->pf);
    if (!IS_ERR(new_hooks))
        rcu_assign_pointer(*pp, new_hooks);
    mutex_unlock(&nf_hook_mutex);
    if (IS_ERR(new_hooks))
        return (int)PTR_ERR(new_hooks);
    nf_hook_entries_free(p);
    return 0;
}

void __nf_unregister_net_hook(struct net *net, int pf, const struct nf_hook_ops *reg)
{
    struct nf_hook_entries **pp = nf_hook_entry_head(net, pf, reg->hooknum, reg->dev);
    if (!pp)
        return;
    mutex_lock(&nf_hook_mutex);
    struct nf_hook_entries *p = *pp;
    if (WARN_ON_ONCE(!p)) {
        mutex_unlock(&nf_hook_mutex);
        return;
    }
    // Told before the search: removing a hook that is not registered has still reported -1.
    if (net_eq(net, &init_net))
        fp_nf_changed(-1, reg->pf);
    if (!nf_remove_net_hook(p, reg))
        WARN_ONCE(1, "hook not found, pf %d num %d", pf, reg->hooknum);
    p = __nf_hook_entries_try_shrink(p, pp);
    mutex_unlock(&nf_hook_mutex);
    nf_hook_entries_free(p);
}

} // namespace

extern "C" int nf_register_net_hook(struct net *net, const struct nf_hook_ops *reg)
{
    if (reg->pf == NFPROTO_INET) {
        int err = __nf_register_net_hook(net, NFPROTO_IPV4, reg);
        if (err < 0)
            return err;
        err = __nf_register_net_hook(net, NFPROTO_IPV6, reg);
        if (err < 0) {
            __nf_unregister_net_hook(net, NFPROTO_IPV4, reg);
            return err;
        }
        return 0;
    }
    return __nf_register_net_hook(net, reg->pf, reg);
}

extern "C" void nf_unregister_net_hook(struct net *net, const struct nf_hook_ops *reg)
{
    if (reg->pf == NFPROTO_INET) {
        __nf_unregister_net_hook(net, NFPROTO_IPV4, reg);
        __nf_unregister_net_hook(net, NFPROTO_IPV6, reg);
    } else {
        __nf_unregister_net_hook(net, reg->pf, reg);
    }
}

extern "C" int nf_register_net_hooks(struct net *net, const struct nf_hook_ops *reg, unsigned int n)
{
    for (unsigned int i = 0; i < n; i++) {
        int err = nf_register_net_hook(net, &reg[i]);
        if (err) {
            nf_unregister_net_hooks(net, reg, i);
            return err;
        }
    }
    return 0;
}

extern "C" void nf_unregister_net_hooks(struct net *net, const struct nf_hook_ops *reg, unsigned int n)
{
    while (n-- > 0)
        nf_unregister_net_hook(net, &reg[n]);
}

EXPORT_SYMBOL(nf_register_net_hook);
EXPORT_SYMBOL(nf_unregister_net_hook);
EXPORT_SYMBOL(nf_register_net_hooks);
EXPORT_SYMBOL(nf_unregister_net_hooks);
