// Registration of packet types on the global and per-device lists, under the packet-type lock.
#include "platform/net/packet_type.h"

#include "platform/kernel/export.h"
#include "platform/kernel/rculist.h"
#include "platform/kernel/rcupdate.h"
#include "platform/kernel/spinlock.h"
#include "platform/net/byteorder.h"
#include "platform/net/etherdevice.h"

namespace {

DEFINE_SPINLOCK(ptype_lock);

struct list_head *ptype_head(const struct packet_type *pt)
{
    if (pt->type == htons(ETH_P_ALL))
        return pt->dev ? &pt->dev->ptype_all : &ptype_all;
    return pt->dev ? &pt->dev->ptype_specific : &ptype_base[ntohs(pt->type) & PTYPE_HASH_MASK];
}

} // namespace

extern "C" {

LIST_HEAD(ptype_all);
// Static heads, so that the lists are ready before any constructor runs.
struct list_head ptype_base[PTYPE_HASH_SIZE] = {
    LIST_HEAD_INIT(ptype_base[0]), LIST_HEAD_INIT(ptype_base[1]), LIST_HEAD_INIT(ptype_base[2]), LIST_HEAD_INIT(ptype_base[3]), LIST_HEAD_INIT(ptype_base[4]), LIST_HEAD_INIT(ptype_base[5]), LIST_HEAD_INIT(ptype_base[6]), LIST_HEAD_INIT(ptype_base[7]),
    LIST_HEAD_INIT(ptype_base[8]), LIST_HEAD_INIT(ptype_base[9]), LIST_HEAD_INIT(ptype_base[10]), LIST_HEAD_INIT(ptype_base[11]), LIST_HEAD_INIT(ptype_base[12]), LIST_HEAD_INIT(ptype_base[13]), LIST_HEAD_INIT(ptype_base[14]), LIST_HEAD_INIT(ptype_base[15]),
};

void dev_add_pack(struct packet_type *pt)
{
    spin_lock(&ptype_lock);
    list_add_rcu(&pt->list, ptype_head(pt));
    spin_unlock(&ptype_lock);
}

void dev_remove_pack(struct packet_type *pt)
{
    spin_lock(&ptype_lock);
    list_del_rcu(&pt->list);
    spin_unlock(&ptype_lock);
    synchronize_rcu();
}

} // extern "C"

EXPORT_SYMBOL(dev_add_pack);
EXPORT_SYMBOL(dev_remove_pack);
