// Netfilter hook tables: copy-on-change tables per namespace, family and hook point, and the walk
// of one table over a packet.
#include "platform/net/netfilter.h"

#include <cstring>

#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/kernel/rcupdate.h"
#include "platform/kernel/slab.h"
#include "platform/net/skbuff.h"

extern "C" {
// Packets walk one array of hooks per hook point under RCU, while changes are made on copies.
// nf_hook_entries_grow builds a larger copy and leaves publishing to its caller. Removal takes two
// steps: nf_remove_net_hook turns the slot into a dummy in place, then
// __nf_hook_entries_try_shrink publishes a compact copy and returns the old table for
// nf_hook_entries_free. The address of dummy_ops marks a dead slot for both grow and shrink.
DEFINE_MUTEX(nf_hook_mutex);
}

namespace {

// Has the hook signature, so nf_hook calls a removed slot like any other and moves on to the next
// entry.
unsigned int accept_all(void *, struct sk_buff *, const struct nf_hook_state *) { return NF_ACCEPT; }

// Stands in for a removed registration until the table shrinks.
const struct nf_hook_ops dummy_ops = {accept_all, nullptr, nullptr, 0, 0, 0};

size_t entries_size(unsigned int num)
{
    // With 8-byte pointers each hook takes 24 bytes: 16 for function and priv, 8 for the
    // registration pointer behind the array.
    return sizeof(struct nf_hook_entries) + num * (sizeof(struct nf_hook_entry) + sizeof(void *));
}

struct nf_hook_entries *allocate_hook_entries_size(unsigned int num)
{
    if (num == 0)
        return nullptr;
    auto *e = static_cast<struct nf_hook_entries *>(kvzalloc(entries_size(num), GFP_KERNEL));
    // Must be set before nf_hook_entries_get_hook_ops is used, which finds the pointer array from
    // this count. The cast loses nothing, as grow stops at 1024 and shrink only gets smaller.
    if (e)
        e->num_hook_entries = (u16)num;
    return e;
}

} // namespace

// NFPROTO_INET has no table of its own and gives null, so a caller has to ask for IPv4 and IPv6
// separately. ARP has hook points 0 to 2 only.
extern "C" struct nf_hook_entries **nf_hook_entry_head(struct net *net, int pf, unsigned int hooknum,
                                                       struct net_device *dev)
{
    (void)dev;
    switch (pf) {
    case NFPROTO_IPV4:
    case NFPROTO_IPV6:
    case NFPROTO_BRIDGE:
        if (hooknum >= NF_INET_NUMHOOKS)
            return nullptr;
        break;
    case NFPROTO_ARP:
        if (hooknum >= 3)
            return nullptr;
        break;
    default:
        return nullptr;
    }
    return &net->nf.hooks[pf][hooknum];
}

extern "C" struct nf_hook_entries *nf_hook_entries_grow(const struct nf_hook_entries *old,
                                                        const struct nf_hook_ops *reg)
{
    // Starts at 1 for reg. Dead slots are not counted, so growing also compacts: three entries
    // with one removed give 1 + 2 = 3.
    unsigned int alloc_entries = 1, old_entries = old ? old->num_hook_entries : 0;
    const struct nf_hook_ops **orig_ops = old ? nf_hook_entries_get_hook_ops(old) : nullptr;
    for (unsigned int i = 0; i < old_entries; i++)
        if (orig_ops[i] != &dummy_ops)
            alloc_entries++;
    if (alloc_entries > MAX_HOOK_COUNT)
        return static_cast<struct nf_hook_entries *>(ERR_PTR(-E2BIG));
    struct nf_hook_entries *n = allocate_hook_entries_size(alloc_entries);
    if (!n)
        return static_cast<struct nf_hook_entries *>(ERR_PTR(-ENOMEM));
    const struct nf_hook_ops **new_ops = nf_hook_entries_get_hook_ops(n);
    unsigned int i = 0, nhooks = 0;
    bool inserted = false;
    while (i < old_entries) {
        if (orig_ops[i] == &dummy_ops) {
            ++i;
            continue;
        }
        // On equal priority reg goes in front: adding 10 to 0, 10, 10 gives 0, new, 10, 10.
        // Inserting leaves i alone, so the entry it was compared with is copied next round.
        if (inserted || reg->priority > orig_ops[i]->priority) {
            new_ops[nhooks] = orig_ops[i];
            n->hooks[nhooks] = old->hooks[i];
            i++;
        } else {
            new_ops[nhooks] = reg;
            n->hooks[nhooks] = {reg->hook, reg->priv};
            inserted = true;
        }
        nhooks++;
    }
    // Reached with reg unplaced when there was no live entry or all have a lower priority.
    if (!inserted) {
        new_ops[nhooks] = reg;
        n->hooks[nhooks] = {reg->hook, reg->priv};
    }
    return n;
}

extern "C" bool nf_remove_net_hook(struct nf_hook_entries *old, const struct nf_hook_ops *unreg)
{
    const struct nf_hook_ops **orig_ops = nf_hook_entries_get_hook_ops(old);
    // Matches by address, so unreg must be the very object that was registered, not an equal copy.
    for (unsigned int i = 0; i < old->num_hook_entries; i++) {
        if (orig_ops[i] != unreg)
            continue;
        __atomic_store_n(&old->hooks[i].hook, &accept_all, __ATOMIC_RELEASE);
        old->hooks[i].priv = nullptr;
        orig_ops[i] = &dummy_ops;
        return true;
    }
    return false;
}

extern "C" struct nf_hook_entries *__nf_hook_entries_try_shrink(struct nf_hook_entries *old,
                                                                struct nf_hook_entries **pp)
{
    if (!old)
        return nullptr;
    const struct nf_hook_ops **orig_ops = nf_hook_entries_get_hook_ops(old);
    unsigned int skip = 0, hook_entries = old->num_hook_entries;
    for (unsigned int i = 0; i < hook_entries; i++)
        if (orig_ops[i] == &dummy_ops)
            skip++;
    if (skip == 0)
        return nullptr;
    struct nf_hook_entries *n = nullptr;
    // When every slot is dead n stays null, and nf_hook then finds no table at all.
    if (hook_entries != skip) {
        n = allocate_hook_entries_size(hook_entries - skip);
        if (!n)
            return nullptr; // the inert entries stay until the next change
        const struct nf_hook_ops **new_ops = nf_hook_entries_get_hook_ops(n);
        for (unsigned int i = 0, j = 0; i < hook_entries; i++) {
            if (orig_ops[i] == &dummy_ops)
                continue;
            n->hooks[j] = old->hooks[i];
            new_ops[j] = orig_ops[i];
            j++;
        }
    }
    // Published only once filled, so a reader sees a complete table. Walks already under way may
    // still be on old, which is why it is returned and not freed here.
    rcu_assign_pointer(*pp, n);
    return old;
}

extern "C" void nf_hook_entries_free(struct nf_hook_entries *e)
{
    if (!e)
        return;
    // Blocks until current readers finish, so it must not be called inside an RCU read section.
    synchronize_rcu();
    kvfree(e);
}

extern "C" int nf_hook(u8 pf, unsigned int hook, struct net *net, struct sock *sk, struct sk_buff *skb,
                       struct net_device *in, struct net_device *out,
                       int (*okfn)(struct net *, struct sock *, struct sk_buff *))
{
    int ret = 1;
    rcu_read_lock();
    struct nf_hook_entries **pp = nf_hook_entry_head(net, pf, hook, nullptr);
    // Loaded once, so the whole walk stays on one table even if another is published meanwhile.
    struct nf_hook_entries *e = pp ? rcu_dereference(*pp) : nullptr;
    if (e) {
        struct nf_hook_state state = {hook, pf, in, out, sk, net, okfn};
        for (unsigned int i = 0; i < e->num_hook_entries; i++) {
            nf_hookfn *fn = __atomic_load_n(&e->hooks[i].hook, __ATOMIC_ACQUIRE);
            unsigned int verdict = fn(e->hooks[i].priv, skb, &state) & NF_VERDICT_MASK;
            if (verdict == NF_ACCEPT)
                continue;
            if (verdict == NF_DROP) {
                kfree_skb(skb);
                ret = -EPERM;
            } else {
                ret = 0; // stolen: the hook owns it now
            }
            break;
        }
    }
    rcu_read_unlock();
    return ret;
}

extern "C" int NF_HOOK(u8 pf, unsigned int hook, struct net *net, struct sock *sk, struct sk_buff *skb,
                       struct net_device *in, struct net_device *out,
                       int (*okfn)(struct net *, struct sock *, struct sk_buff *))
{
    int ret = nf_hook(pf, hook, net, sk, skb, in, out, okfn);
    // okfn runs after the read section has ended; after a drop or steal skb is no longer the
    // caller's to touch.
    if (ret == 1)
        ret = okfn(net, sk, skb);
    return ret;
}

EXPORT_SYMBOL(nf_hook_entries_grow);
EXPORT_SYMBOL(nf_hook_entries_free);
EXPORT_SYMBOL(nf_hook);
