// Packet-type registration with the change notification of the initial namespace's taps: an
// outside fast-path module hears when a tap for all protocols comes or goes, so that it lets the
// stack see the packets it would otherwise take.
#include "net/core/notify.h"
#include "platform/kernel/export.h"
#include "platform/kernel/printk.h"
#include "platform/kernel/rculist.h"
#include "platform/kernel/rcupdate.h"
#include "platform/kernel/spinlock.h"
#include "platform/net/byteorder.h"
#include "platform/net/etherdevice.h"
#include "platform/net/packet_type.h"
#include "platform/net/rtnetlink.h"

extern "C" {
void (*fp_ptype_all_changed)(int delta);
}
EXPORT_SYMBOL(fp_ptype_all_changed);

namespace {

DEFINE_SPINLOCK(ptype_lock);

struct list_head *ptype_head(const struct packet_type *pt)
{
    if (pt->type == htons(ETH_P_ALL))
        return pt->dev ? &pt->dev->ptype_all : &ptype_all;
    return pt->dev ? &pt->dev->ptype_specific : &ptype_base[ntohs(pt->type) & PTYPE_HASH_MASK];
}

// Whether a change of this type is one the fast path hears of.
bool tells_fast_path(const struct packet_type *pt, const struct net *net)
{
    return pt->type == htons(ETH_P_ALL) && net_eq(net, &init_net) && fp_ptype_all_changed;
}

} // namespace

extern "C" void dev_add_pack_net(struct packet_type *pt, struct net *net)
{
    spin_lock(&ptype_lock);
    if (tells_fast_path(pt, net))
        fp_ptype_all_changed(1);
    list_add_rcu(&pt->list, ptype_head(pt));
    spin_unlock(&ptype_lock);
}

extern "C" void __dev_remove_pack_net(struct packet_type *pt, struct net *net)
{
    struct list_head *head = ptype_head(pt);
    struct packet_type *p;
    spin_lock(&ptype_lock);
    list_for_each_entry(p, head, list) {
        if (p == pt) {
            list_del_rcu(&pt->list);
            if (tells_fast_path(pt, net))
                fp_ptype_all_changed(-1);
            spin_unlock(&ptype_lock);
            return;
        }
    }
    pr_warn("dev_remove_pack: %p not found\n", (void *)pt);
    spin_unlock(&ptype_lock);
}

extern "C" void dev_add_pack(struct packet_type *pt) { dev_add_pack_net(pt, &init_net); }

extern "C" void dev_remove_pack(struct packet_type *pt)
{
    __dev_remove_pack_net(pt, &init_net);
    // The platform expedites the grace period while RTNL is held; here both are the same wait.
    synchronize_rcu();
}

EXPORT_SYMBOL(dev_add_pack);
EXPORT_SYMBOL(dev_remove_pack);
EXPORT_SYMBOL(dev_add_pack_net);
EXPORT_SYMBOL(__dev_remove_pack_net);

extern "C" {
int (*netif_receive_try_fp)(struct sk_buff *skb);
}
EXPORT_SYMBOL(netif_receive_try_fp);
