// The neighbour state machine (resolution, confirmation, failure, flush and destruction of
// entries, on timers of the virtual clock) with one byte budget over the queues of all neighbours
// of all tables: packets that wait for an unresolved neighbour count into a global total, and
// while the total is at or over its limit a new packet replaces the oldest of its own neighbour.
#include "net/core/neighbour.h"

#include <cstdio>
#include <cstring>

#include "platform/kernel/bug.h"
#include "platform/kernel/export.h"
#include "platform/kernel/fs/proc_fs.h"
#include "platform/kernel/init.h"
#include "platform/kernel/kstrtox.h"
#include "platform/kernel/printk.h"
#include "platform/kernel/uaccess.h"
#include "platform/net/netlink.h"
#include "platform/net/dev_core.h"
#include "platform/net/etherdevice.h"

extern "C" {
// Kept equal to the sum of arp_queue_len_bytes over the entries: code that changes one of the two
// changes the other by the same amount. A packet taken off a queue to be sent or reported changes
// neither until neigh_purge_queue settles both.
u32 arp_bytes_total;
u32 arp_bytes_limit = ARP_BYTES_LIMIT_DEFAULT;
}

namespace {

// Returns the newest packet without unlinking it. An empty list's head points back at itself, so
// without the test the head would be returned as if it were a packet.
struct sk_buff *skb_peek_tail(struct sk_buff_head *list)
{
    return skb_queue_empty(list) ? nullptr : list->prev;
}

// Atomic because callers hold at most their own entry's lock, which does not keep out a change
// made for another neighbour.
void arp_bytes_sub(u32 bytes) { __atomic_fetch_sub(&arp_bytes_total, bytes, __ATOMIC_SEQ_CST); }
void arp_bytes_add(u32 bytes) { __atomic_fetch_add(&arp_bytes_total, bytes, __ATOMIC_SEQ_CST); }

// Empties a neighbour's queue and gives its whole recorded byte count back to the budget: the
// count still includes packets taken off earlier without lowering it. Under the entry's lock.
void neigh_purge_queue(struct neighbour *neigh)
{
    while (struct sk_buff *skb = __skb_dequeue(&neigh->arp_queue))
        kfree_skb(skb);
    // Subtracts the recorded count, not the sizes of the packets just freed. If __neigh_update has
    // sent three waiting packets of 1000 bytes each, the queue is empty here but the count is
    // still 3000, and this line returns those 3000.
    arp_bytes_sub(neigh->arp_queue_len_bytes);
    neigh->arp_queue_len_bytes = 0;
}

// The output of an entry that has none yet or was flushed while still referenced. It consumes the
// packet, as any output function must.
int neigh_blackhole(struct neighbour *neigh, struct sk_buff *skb)
{
    (void)neigh;
    kfree_skb(skb);
    return -ENETDOWN;
}

// An armed timer owns one reference to its entry, taken before arming so that the handler can't
// drop the last one first. A nonzero result from mod_timer means the timer was already pending, so
// two references would stand for one expiry.
void neigh_add_timer(struct neighbour *n, u32 when)
{
    neigh_hold(n);
    if (unlikely(mod_timer(&n->timer, when))) {
        printk("NEIGH: BUG, double timer add, state is %x\n", n->nud_state);
        dump_stack();
    }
}

// Gives back the timer's reference only if a pending timer was really cancelled; a handler already
// running drops it itself. The test reads the current state, so call this before nud_state is
// changed, and hold another reference.
int neigh_del_timer(struct neighbour *n)
{
    if ((n->nud_state & NUD_IN_TIMER) && del_timer(&n->timer)) {
        neigh_release(n);
        return 1;
    }
    return 0;
}

void neigh_suspect(struct neighbour *neigh) { neigh->output = neigh->ops->output; }
void neigh_connect(struct neighbour *neigh) { neigh->output = neigh->ops->connected_output; }

// The number of solicitations after which resolution counts as failed. With UCAST_PROBES 3,
// APP_PROBES 0 and MCAST_PROBES 3 an incomplete entry gets 6, but __neigh_event_send starts its
// counter at 3, so three are really sent.
int neigh_max_probes(const struct neighbour *n)
{
    const struct neigh_parms *p = n->parms;
    return NEIGH_VAR(p, UCAST_PROBES) + NEIGH_VAR(p, APP_PROBES) +
           ((n->nud_state & NUD_PROBE) ? NEIGH_VAR(p, MCAST_REPROBES) : NEIGH_VAR(p, MCAST_PROBES));
}

// Resolution failed: the queued packets go to the protocol's error report while the state stays
// failed, the rest is dropped. Under the entry's write lock.
void neigh_invalidate(struct neighbour *neigh)
{
    NEIGH_CACHE_STAT_INC(neigh->tbl, res_failed);
    struct sk_buff *skb;
    // The lock is dropped around the report, so the state is tested again for each packet: a new
    // resolution may have begun meanwhile. The packets handed over still count in
    // arp_queue_len_bytes until the purge below.
    while (neigh->nud_state == NUD_FAILED && (skb = __skb_dequeue(&neigh->arp_queue)) != nullptr) {
        write_unlock(&neigh->lock);
        neigh->ops->error_report(neigh, skb);
        write_lock(&neigh->lock);
    }
    neigh_purge_queue(neigh);
}

// Sends one solicitation; called with the entry's write lock held, which it releases.
void neigh_probe(struct neighbour *neigh)
{
    // Works on a clone, because once the lock is released the queued original may be sent or freed
    // by someone else. With an empty queue or a failed clone, solicit is given a null packet.
    struct sk_buff *skb = skb_peek_tail(&neigh->arp_queue);
    if (skb)
        skb = skb_clone(skb, GFP_ATOMIC);
    write_unlock(&neigh->lock);
    if (neigh->ops->solicit)
        neigh->ops->solicit(neigh, skb);
    atomic_inc(&neigh->probes);
    if (skb)
        kfree_skb(skb);
}

// Runs with the reference that neigh_add_timer or the previous expiry took, and releases it at the
// end. Each state either picks the next expiry in next or moves to a state without a timer.
void neigh_timer_handler(struct timer_list *t)
{
    struct neighbour *neigh = from_timer(neigh, t, timer);
    u32 now = (u32)jiffies, next = now + HZ;
    write_lock(&neigh->lock);
    unsigned int state = neigh->nud_state;
    if (!(state & NUD_IN_TIMER))
        goto out;
    // Example with reachable_time 3000 and DELAY_PROBE_TIME 500: confirmed at 10000, now 12000,
    // the entry stays reachable and expires next at 13000. At 14000 it goes to NUD_DELAY if last
    // used at 13500 or later, otherwise to NUD_STALE, which has no timer.
    if (state & NUD_REACHABLE) {
        if (time_before_eq(now, neigh->confirmed + (u32)neigh->parms->reachable_time)) {
            next = neigh->confirmed + (u32)neigh->parms->reachable_time;
        } else if (time_before_eq(now, neigh->used + (u32)NEIGH_VAR(neigh->parms, DELAY_PROBE_TIME))) {
            neigh->nud_state = NUD_DELAY;
            neigh->updated = now;
            neigh_suspect(neigh);
            next = now + (u32)NEIGH_VAR(neigh->parms, DELAY_PROBE_TIME);
        } else {
            neigh->nud_state = NUD_STALE;
            neigh->updated = now;
            neigh_suspect(neigh);
        }
    } else if (state & NUD_DELAY) {
        // A confirmation that came in during the delay makes the entry reachable again without any
        // solicitation; otherwise probing begins with a fresh counter.
        if (time_before_eq(now, neigh->confirmed + (u32)NEIGH_VAR(neigh->parms, DELAY_PROBE_TIME))) {
            neigh->nud_state = NUD_REACHABLE;
            neigh->updated = now;
            neigh_connect(neigh);
            next = neigh->confirmed + (u32)neigh->parms->reachable_time;
        } else {
            neigh->nud_state = NUD_PROBE;
            neigh->updated = now;
            atomic_set(&neigh->probes, 0);
            next = now + (u32)NEIGH_VAR(neigh->parms, RETRANS_TIME);
        }
    } else {
        // NUD_INCOMPLETE or NUD_PROBE.
        next = now + (u32)NEIGH_VAR(neigh->parms, RETRANS_TIME);
    }
    // Reads nud_state again instead of the saved state, since the branches above may have just
    // changed it.
    if ((neigh->nud_state & (NUD_INCOMPLETE | NUD_PROBE)) && atomic_read(&neigh->probes) >= neigh_max_probes(neigh)) {
        neigh->nud_state = NUD_FAILED;
        neigh_invalidate(neigh);
        goto out;
    }
    if (neigh->nud_state & NUD_IN_TIMER) {
        if (time_before(next, (u32)jiffies + HZ / 2))
            next = (u32)jiffies + HZ / 2;
        // Zero means the timer was idle, so this arming needs its own reference. If it was already
        // pending, whoever armed it has taken one.
        if (!mod_timer(&neigh->timer, next))
            neigh_hold(neigh);
    }
    // neigh_probe releases the entry's lock itself, so only the other branch unlocks. The early
    // exits jump into that branch to share its unlock.
    if (neigh->nud_state & (NUD_INCOMPLETE | NUD_PROBE)) {
        neigh_probe(neigh);
    } else {
    out:
        write_unlock(&neigh->lock);
    }
    neigh_release(neigh);
}

// Takes the entries of dev (all with dev NULL) out of the table. An entry still referenced
// elsewhere loses its queue and becomes a black hole; an unreferenced one is destroyed. Under the
// table's write lock.
void neigh_flush_dev(struct neigh_table *tbl, struct net_device *dev, bool skip_perm)
{
    for (int h = 0; h < NEIGH_HASH_SIZE; h++) {
        // np points at the link that leads to the current entry, so unlinking writes through it
        // and leaves np in place, while a kept entry moves it on.
        struct neighbour **np = &tbl->hash_buckets[h];
        while (struct neighbour *n = *np) {
            if ((dev && n->dev != dev) || (skip_perm && (n->nud_state & NUD_PERMANENT))) {
                np = &n->next;
                continue;
            }
            *np = n->next;
            n->next = nullptr;
            write_lock(&n->lock);
            // Must come before the state is rewritten below, because neigh_del_timer decides by
            // the old state. It also returns the timer's reference, so a count of 1 in the next
            // test means that only the table holds the entry.
            neigh_del_timer(n);
            n->dead = 1;
            if (refcount_read(&n->refcnt) != 1) {
                neigh_purge_queue(n);
                n->output = neigh_blackhole;
                n->nud_state = (n->nud_state & NUD_VALID) ? NUD_NOARP : NUD_NONE;
            }
            write_unlock(&n->lock);
            // Drops the table's reference. The entry's lock is released first, since this may free
            // the entry together with its lock.
            neigh_release(n);
        }
    }
}

void eth_neigh_header(struct sk_buff *skb, struct net_device *dev, const unsigned char *daddr)
{
    auto *eth = static_cast<struct ethhdr *>(skb_push(skb, ETH_HLEN));
    memcpy(eth->h_dest, daddr, ETH_ALEN);
    memcpy(eth->h_source, dev->dev_addr, ETH_ALEN);
    eth->h_proto = skb->protocol;
    skb_reset_mac_header(skb);
}

} // namespace

// Returns the entry for the key, which may be one that another caller inserted first, or an error
// pointer, never null. With want_ref the caller owns a reference and must release it.
extern "C" struct neighbour *__neigh_create(struct neigh_table *tbl, const void *pkey, struct net_device *dev,
                                            bool want_ref)
{
    struct neighbour *n = neigh_alloc(tbl, dev);
    if (!n)
        return static_cast<struct neighbour *>(ERR_PTR(-ENOBUFS));
    memcpy(n->primary_key, pkey, tbl->key_len);
    dev_hold(dev);
    timer_setup(&n->timer, neigh_timer_handler, 0);
    n->output = neigh_blackhole;
    int err = tbl->constructor ? tbl->constructor(n) : 0;
    if (err < 0) {
        neigh_release(n);
        return static_cast<struct neighbour *>(ERR_PTR(err));
    }
    // Dates the last confirmation two base reachable times back, so that a new entry does not pass
    // for a recently confirmed one: with a base of 3000 at tick 100000 it becomes 94000.
    n->confirmed = (u32)jiffies - ((u32)NEIGH_VAR(n->parms, BASE_REACHABLE_TIME) << 1);
    write_lock_bh(&tbl->lock);
    // The key is searched again under the write lock, as another caller may have added it since
    // the lookup. Then the new entry is released and the existing one returned, which keeps keys
    // unique per device.
    struct neighbour *n1 = tbl->hash_buckets[tbl->hash(pkey, dev) % NEIGH_HASH_SIZE];
    for (; n1; n1 = n1->next)
        if (n1->dev == dev && !memcmp(n1->primary_key, pkey, tbl->key_len))
            break;
    if (n1) {
        if (want_ref)
            neigh_hold(n1);
        write_unlock_bh(&tbl->lock);
        neigh_release(n);
        return n1;
    }
    // From here neigh_destroy would refuse the entry, so the flag is cleared only when no later
    // path releases the new entry as unused. The reference from the allocation becomes the
    // table's.
    n->dead = 0;
    if (want_ref)
        neigh_hold(n);
    neigh_hash_insert(tbl, n);
    write_unlock_bh(&tbl->lock);
    return n;
}

extern "C" void neigh_destroy(struct neighbour *neigh)
{
    NEIGH_CACHE_STAT_INC(neigh->tbl, destroys);
    // An entry not marked dead may still be in the table, so it is reported and left in memory
    // rather than freed under its users.
    if (!neigh->dead) {
        pr_warn("Destroying alive neighbour %p\n", (void *)neigh);
        dump_stack();
        return;
    }
    if (neigh_del_timer(neigh))
        pr_warn("Impossible event\n");
    write_lock_bh(&neigh->lock);
    while (struct sk_buff *skb = __skb_dequeue(&neigh->arp_queue))
        kfree_skb(skb);
    write_unlock_bh(&neigh->lock);
    // Nobody else can reach the entry any more: its bytes go back after the lock.
    arp_bytes_sub(neigh->arp_queue_len_bytes);
    neigh->arp_queue_len_bytes = 0;
    dev_put(neigh->dev);
    neigh_free_record(neigh);
}

// Returns 0 when the caller keeps the packet and may send it now, and 1 when the packet was queued
// or freed here and must not be touched again.
extern "C" int __neigh_event_send(struct neighbour *neigh, struct sk_buff *skb)
{
    int rc = 0;
    bool immediate_probe = false;
    write_lock_bh(&neigh->lock);
    if (neigh->nud_state & (NUD_CONNECTED | NUD_DELAY | NUD_PROBE))
        goto out_unlock_bh;
    if (neigh->dead)
        goto out_dead;
    if (!(neigh->nud_state & (NUD_STALE | NUD_INCOMPLETE))) {
        if (NEIGH_VAR(neigh->parms, MCAST_PROBES) + NEIGH_VAR(neigh->parms, APP_PROBES)) {
            u32 now = (u32)jiffies;
            // No address is known, so the counter starts as if the unicast probes were already
            // used up.
            atomic_set(&neigh->probes, NEIGH_VAR(neigh->parms, UCAST_PROBES));
            neigh_del_timer(neigh);
            neigh->nud_state = NUD_INCOMPLETE;
            neigh->updated = now;
            int retrans = NEIGH_VAR(neigh->parms, RETRANS_TIME);
            neigh_add_timer(neigh, now + (u32)(retrans > HZ / 2 ? retrans : HZ / 2));
            // The probe is put off until the packet has been queued below, because neigh_probe
            // takes the newest queued packet as its model.
            immediate_probe = true;
        } else {
            neigh->nud_state = NUD_FAILED;
            neigh->updated = (u32)jiffies;
            write_unlock_bh(&neigh->lock);
            kfree_skb(skb);
            return 1;
        }
    } else if (neigh->nud_state & NUD_STALE) {
        // A stale address is still used: the result stays 0 and the packet goes out, while the
        // timer gives a confirmation DELAY_PROBE_TIME to arrive before probing starts.
        neigh_del_timer(neigh);
        neigh->nud_state = NUD_DELAY;
        neigh->updated = (u32)jiffies;
        neigh_add_timer(neigh, (u32)jiffies + (u32)NEIGH_VAR(neigh->parms, DELAY_PROBE_TIME));
    }
    if (neigh->nud_state == NUD_INCOMPLETE) {
        // Example with QUEUE_LEN_BYTES 3000: two packets of 1200 wait and a third arrives, 3600 is
        // over the bound, so the oldest goes and 2400 remain. If other neighbours use up the
        // budget, this queue is emptied and the new packet still gets in.
        if (skb) {
            // The neighbour's own bound, and the budget of all neighbours together: the loop
            // never refuses the new packet, it only drops this neighbour's oldest ones.
            while (neigh->arp_queue_len_bytes + skb->truesize > (u32)NEIGH_VAR(neigh->parms, QUEUE_LEN_BYTES) ||
                   __atomic_load_n(&arp_bytes_total, __ATOMIC_RELAXED) >= arp_bytes_limit) {
                struct sk_buff *buff = __skb_dequeue(&neigh->arp_queue);
                if (!buff)
                    break;
                neigh->arp_queue_len_bytes -= buff->truesize;
                arp_bytes_sub(buff->truesize);
                kfree_skb(buff);
                NEIGH_CACHE_STAT_INC(neigh->tbl, unres_discards);
            }
            __skb_queue_tail(&neigh->arp_queue, skb);
            neigh->arp_queue_len_bytes += skb->truesize;
            arp_bytes_add(skb->truesize);
        }
        rc = 1;
    }
out_unlock_bh:
    // neigh_probe releases the lock but not the bottom halves, which is why they are enabled
    // separately for both branches.
    if (immediate_probe)
        neigh_probe(neigh);
    else
        write_unlock(&neigh->lock);
    local_bh_enable();
    return rc;

out_dead:
    // A dead but stale entry still has a valid address, so the packet stays with the caller
    // instead of being dropped.
    if (neigh->nud_state & NUD_STALE)
        goto out_unlock_bh;
    write_unlock_bh(&neigh->lock);
    kfree_skb(skb);
    return 1;
}

extern "C" int __neigh_update(struct neighbour *neigh, const u8 *lladdr, u8 new_state, u32 flags,
                              u32 nlmsg_pid, struct netlink_ext_ack *extack)
{
    (void)nlmsg_pid;
    write_lock_bh(&neigh->lock);
    struct net_device *dev = neigh->dev;
    u8 old = neigh->nud_state;
    int err = -EPERM;
    // Entries in NUD_NOARP or NUD_PERMANENT change only on an administrator's request; others get
    // -EPERM, as does an update of a dead entry.
    if (!(flags & NEIGH_UPDATE_F_ADMIN) && (old & (NUD_NOARP | NUD_PERMANENT)))
        goto out;
    if (neigh->dead)
        goto out;
    if (!(new_state & NUD_VALID)) {
        neigh_del_timer(neigh);
        if (old & NUD_CONNECTED)
            neigh_suspect(neigh);
        neigh->nud_state = new_state;
        err = 0;
        if ((old & (NUD_INCOMPLETE | NUD_PROBE)) && (new_state & NUD_FAILED))
            neigh_invalidate(neigh);
        goto out;
    }
    if (!dev->addr_len) {
        lladdr = neigh->ha;
    } else if (lladdr) {
        // From here on the pointer itself tells whether the address changes: lladdr equal to
        // neigh->ha means "same address", and the tests below compare pointers, not bytes.
        if ((old & NUD_VALID) && !memcmp(lladdr, neigh->ha, dev->addr_len))
            lladdr = neigh->ha;
    } else {
        // No address given: keep the one known, or refuse when there is none.
        err = -EINVAL;
        if (!(old & NUD_VALID)) {
            NL_SET_ERR_MSG(extack, "No link layer address given");
            goto out;
        }
        lladdr = neigh->ha;
    }
    if (new_state & NUD_CONNECTED)
        neigh->confirmed = (u32)jiffies;
    err = 0;
    if (old & NUD_VALID) {
        if (lladdr != neigh->ha && !(flags & NEIGH_UPDATE_F_OVERRIDE)) {
            // A weak override never replaces the address of a connected entry. It keeps the known
            // one and marks it stale, so that later use gets it checked.
            if ((flags & NEIGH_UPDATE_F_WEAK_OVERRIDE) && (old & NUD_CONNECTED)) {
                lladdr = neigh->ha;
                new_state = NUD_STALE;
            } else {
                goto out;
            }
        } else if (lladdr == neigh->ha && new_state == NUD_STALE && !(flags & NEIGH_UPDATE_F_ADMIN)) {
            // A stale report about the address already known is no reason to downgrade the entry,
            // for instance from reachable.
            new_state = old;
        }
    }
    if (new_state != old || lladdr != neigh->ha)
        neigh->updated = (u32)jiffies;
    if (new_state != old) {
        // The old timer is cancelled while nud_state still holds the old state. Only NUD_REACHABLE
        // waits its full time; other timed states expire at once.
        neigh_del_timer(neigh);
        if (new_state & NUD_PROBE)
            atomic_set(&neigh->probes, 0);
        if (new_state & NUD_IN_TIMER)
            neigh_add_timer(neigh, (u32)jiffies + ((new_state & NUD_REACHABLE) ? (u32)neigh->parms->reachable_time : 0));
        neigh->nud_state = new_state;
    }
    if (lladdr != neigh->ha) {
        memcpy(neigh->ha, lladdr, dev->addr_len);
        if (!(new_state & NUD_CONNECTED))
            neigh->confirmed = (u32)jiffies - ((u32)NEIGH_VAR(neigh->parms, BASE_REACHABLE_TIME) << 1);
    }
    if (new_state == old)
        goto out;
    if (new_state & NUD_CONNECTED)
        neigh_connect(neigh);
    else
        neigh_suspect(neigh);
    if (!(old & NUD_VALID)) {
        // Resolved: what waited goes out while the state stays valid, the rest is dropped.
        struct sk_buff *skb;
        // The lock is dropped for each send, so the state must be checked again before the next
        // packet. neigh->output was already switched above and is used for the waiting packets.
        while ((neigh->nud_state & NUD_VALID) && (skb = __skb_dequeue(&neigh->arp_queue)) != nullptr) {
            write_unlock_bh(&neigh->lock);
            neigh->output(neigh, skb);
            write_lock_bh(&neigh->lock);
        }
        neigh_purge_queue(neigh);
    }
out:
    write_unlock_bh(&neigh->lock);
    return err;
}

extern "C" int neigh_update(struct neighbour *neigh, const u8 *lladdr, u8 new_state, u32 flags, u32 nlmsg_pid)
{
    return __neigh_update(neigh, lladdr, new_state, flags, nlmsg_pid, nullptr);
}

// Consumes the packet on its own error paths too. Lookup and creation both leave one reference
// held, which is released after the output call.
extern "C" int neigh_xmit(int index, struct net_device *dev, const void *addr, struct sk_buff *skb)
{
    struct neigh_table *tbl = index >= 0 && index < NEIGH_NR_TABLES ? neigh_tables[index] : nullptr;
    if (!tbl) {
        kfree_skb(skb);
        return -EAFNOSUPPORT;
    }
    struct neighbour *neigh = neigh_lookup(tbl, addr, dev);
    if (!neigh)
        neigh = __neigh_create(tbl, addr, dev, true);
    if (IS_ERR(neigh)) {
        kfree_skb(skb);
        return (int)PTR_ERR(neigh);
    }
    int err = neigh->output(neigh, skb);
    neigh_release(neigh);
    return err;
}

extern "C" int neigh_ifdown(struct neigh_table *tbl, struct net_device *dev)
{
    write_lock_bh(&tbl->lock);
    neigh_flush_dev(tbl, dev, false);
    write_unlock_bh(&tbl->lock);
    pneigh_ifdown(tbl, dev);
    return 0;
}

// Differs from neigh_ifdown in that permanent entries survive and the proxy entries are not
// touched.
extern "C" void neigh_carrier_down(struct neigh_table *tbl, struct net_device *dev)
{
    write_lock_bh(&tbl->lock);
    neigh_flush_dev(tbl, dev, true);
    write_unlock_bh(&tbl->lock);
}

extern "C" int neigh_remove_one(struct neighbour *neigh, struct neigh_table *tbl)
{
    write_lock_bh(&tbl->lock);
    // Whoever really unlinks the entry takes over the table's reference, released below once both
    // locks are free. A caller that comes second gets -ENOENT and releases nothing.
    bool found = neigh_hash_remove(tbl, neigh);
    if (found) {
        write_lock(&neigh->lock);
        neigh->dead = 1;
        write_unlock(&neigh->lock);
    }
    write_unlock_bh(&tbl->lock);
    if (!found)
        return -ENOENT;
    neigh_release(neigh);
    return 0;
}

extern "C" int neigh_resolve_output(struct neighbour *neigh, struct sk_buff *skb)
{
    // The packet was queued or dropped by the state machine, so it must not be used here; the
    // caller is told 0 either way.
    if (neigh_event_send(neigh, skb))
        return 0;
    // The read lock keeps __neigh_update from changing the hardware address while it is copied
    // into the header.
    read_lock_bh(&neigh->lock);
    eth_neigh_header(skb, neigh->dev, neigh->ha);
    read_unlock_bh(&neigh->lock);
    skb->dev = neigh->dev;
    return dev_queue_xmit(skb);
}

extern "C" int neigh_direct_output(struct neighbour *neigh, struct sk_buff *skb)
{
    (void)neigh;
    return dev_queue_xmit(skb);
}

// /proc/arp_bytes: the budget's limit and total, read by an administrator, the limit also set.
namespace {

ssize_t arp_bytes_read(struct file *file, char __user *buf, size_t count, loff_t *ppos)
{
    (void)file;
    // Two 10-digit numbers, a space, a newline and the terminator need 23 bytes.
    char text[32];
    int len = snprintf(text, sizeof(text), "%u %u\n", arp_bytes_limit,
                       __atomic_load_n(&arp_bytes_total, __ATOMIC_RELAXED));
    return simple_read_from_buffer(buf, count, ppos, text, (size_t)len);
}

ssize_t arp_bytes_write(struct file *file, const char __user *buf, size_t count, loff_t *ppos)
{
    (void)file;
    (void)ppos;
    char text[32];
    size_t n = count < sizeof(text) - 1 ? count : sizeof(text) - 1;
    if (copy_from_user(text, buf, n))
        return -EINVAL;
    text[n] = '\0';
    // Base 0 takes decimal as well as prefixed numbers: "0x100000" sets a limit of 1048576 bytes.
    ulong32 value;
    // Not a number, or 0: the limit stays; the write still takes everything it was given.
    if (!kstrtoul(text, 0, &value) && value != 0)
        arp_bytes_limit = (u32)value;
    return (ssize_t)count;
}

const struct proc_ops arp_bytes_ops = {
    .proc_open = nullptr,
    .proc_read = arp_bytes_read,
    .proc_write = arp_bytes_write,
    .proc_lseek = nullptr,
    .proc_release = nullptr,
    .proc_poll = nullptr,
    .proc_ioctl = nullptr,
};

bool neigh_ready;

} // namespace

extern "C" int neigh_init(void)
{
    // Makes a repeated call harmless: the proc file is created once.
    if (neigh_ready)
        return 0;
    neigh_ready = true;
    // Partial: the neighbour messages of routing netlink are not served here.
    // Without the file the kernel runs on with the default limit.
    proc_create("arp_bytes", 0600, nullptr, &arp_bytes_ops);
    return 0;
}
subsys_initcall(neigh_init);

EXPORT_SYMBOL(__neigh_create);
EXPORT_SYMBOL(__neigh_event_send);
EXPORT_SYMBOL(neigh_update);
EXPORT_SYMBOL(neigh_xmit);
EXPORT_SYMBOL(neigh_destroy);
EXPORT_SYMBOL(neigh_ifdown);
EXPORT_SYMBOL(neigh_resolve_output);
