// Switch framework stand-in: type registration, instances and ports, lifecycle, restart and MIB
// polling.
#include "platform/modules/switch.h"

#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/kernel/mutex.h"
#include "platform/kernel/slab.h"
#include "platform/modules/switch_board.h"

namespace {

// Guards the type list and the instance list, and is held around every lifecycle call, so that
// unregistering waits for calls in flight.
DEFINE_MUTEX(switch_lock);
struct switch_type *types;
struct switch_instance *instances;
u32 poll_period;
struct delayed_work poll_work;
bool poll_work_ready;
u32 unregistered[16];
u32 unregistered_count;

struct switch_type *find_type_locked(u32 type_id)
{
    for (struct switch_type *t = types; t; t = t->next)
        if (t->type_id == type_id)
            return t;
    return nullptr;
}

void restart_fn(struct work_struct *work)
{
    struct switch_instance *sw = container_of(work, struct switch_instance, restart_work);
    mutex_lock(&switch_lock);
    sw->restarts++;
    if (sw->type->reset)
        sw->type->reset(sw);
    mutex_unlock(&switch_lock);
}

void free_instance(struct switch_instance *sw)
{
    switch_board_unregister_ports(sw);
    socether_detach_mdio(sw->netdev);
    for (u32 i = 0; i < sw->port_count; i++)
        switch_free_netdev(sw->ports[i]->netdev);
    kfree(sw->priv);
    switch_free_netdev(sw->netdev);
}

void unlink_instance_locked(struct switch_instance *sw)
{
    for (struct switch_instance **pp = &instances; *pp; pp = &(*pp)->next) {
        if (*pp == sw) {
            *pp = sw->next;
            return;
        }
    }
}

// With the lock held. The restart work takes the lock itself, so it is cancelled without it.
void destroy_locked(struct switch_instance *sw)
{
    unlink_instance_locked(sw);
    mutex_unlock(&switch_lock);
    cancel_work_sync(&sw->restart_work);
    mutex_lock(&switch_lock);
    // No frame reaches the ports from here on.
    switch_board_detach(sw);
    if (sw->type->ports_cleanup)
        sw->type->ports_cleanup(sw);
    free_instance(sw);
}

bool setup_ports(struct switch_instance *sw, const struct switch_fixture *fx)
{
    if (fx->port_count > SWITCH_HW_PORTS)
        return false;
    for (u32 i = 0; i < fx->port_count; i++) {
        const struct switch_port_fixture *pf = &fx->ports[i];
        if (pf->hw_port >= SWITCH_HW_PORTS || sw->port_by_hw[pf->hw_port])
            return false;
        struct switch_port *p = switch_alloc_port(pf->name);
        if (!p)
            return false;
        p->hw_port = pf->hw_port;
        p->flags = pf->flags;
        p->sw = sw;
        p->allowed_mask = (1u << SWITCH_HW_PORTS) - 1;
        p->phy.ops = sw->type->phy_ops;
        p->phy.netdev = p->netdev;
        p->phy.link = &p->link;
        p->mii = mii_if_info{};
        p->mii.phy_id = pf->hw_port;
        p->mii.phy_id_mask = 0x1f;
        p->mii.reg_num_mask = 0x1f;
        p->mii.dev = p->netdev;
        p->mii.mdio_read = socether_phy_read;
        p->mii.mdio_write = socether_phy_write;
        if (sw->host)
            switch_board_prepare_port(p);
        sw->ports[sw->port_count++] = p;
        sw->port_by_hw[pf->hw_port] = p;
        sw->port_mask |= 1u << pf->hw_port;
    }
    return true;
}

void poll_fn(struct work_struct *)
{
    mutex_lock(&switch_lock);
    for (struct switch_instance *sw = instances; sw; sw = sw->next) {
        switch_board_update_links(sw);
        if (sw->type->mib_poll)
            sw->type->mib_poll(sw);
    }
    u32 period = poll_period;
    mutex_unlock(&switch_lock);
    if (period)
        queue_delayed_work(system_wq, &poll_work, period);
}

} // namespace

extern "C" {

int register_switch_type(struct switch_type *type)
{
    if (!type)
        return -EINVAL;
    mutex_lock(&switch_lock);
    if (find_type_locked(type->type_id)) {
        mutex_unlock(&switch_lock);
        return -EEXIST;
    }
    type->prev = nullptr;
    type->next = types;
    if (types)
        types->prev = type;
    types = type;
    mutex_unlock(&switch_lock);
    switch_board_type_registered(type);
    return 0;
}

void unregister_switch_type(struct switch_type *type)
{
    mutex_lock(&switch_lock);
    struct switch_type *t = types;
    while (t && t != type)
        t = t->next;
    if (!t) {
        mutex_unlock(&switch_lock);
        return;
    }
    for (struct switch_instance *sw = instances, *next; sw; sw = next) {
        next = sw->next;
        if (sw->type == type) {
            destroy_locked(sw);
            next = instances; // the list may have changed while the lock was dropped
        }
    }
    if (type->prev)
        type->prev->next = type->next;
    else
        types = type->next;
    if (type->next)
        type->next->prev = type->prev;
    type->next = type->prev = nullptr;
    if (unregistered_count < ARRAY_SIZE(unregistered))
        unregistered[unregistered_count++] = type->type_id;
    mutex_unlock(&switch_lock);
}

EXPORT_SYMBOL(register_switch_type);
EXPORT_SYMBOL(unregister_switch_type);
}

struct switch_instance *switch_create(const struct switch_fixture *fx)
{
    mutex_lock(&switch_lock);
    struct switch_type *type = find_type_locked(fx->type_id);
    struct switch_instance *sw = type ? switch_alloc_instance(fx->name) : nullptr;
    if (!sw) {
        mutex_unlock(&switch_lock);
        return nullptr;
    }
    sw->type = type;
    sw->host = fx->host;
    sw->model = fx->model;
    sw->of_node = fx->of_node;
    sw->host_phy_read = socether_phy_read;
    sw->host_phy_write = socether_phy_write;
    sw->mdio_batch = socether_mdio_batch;
    sw->mii.phy_id_mask = 0x1f;
    sw->mii.reg_num_mask = 0x1f;
    sw->mii.dev = sw->netdev;
    sw->mii.mdio_read = socether_phy_read;
    sw->mii.mdio_write = socether_phy_write;
    sw->cpu_port_hw[0] = sw->cpu_port_hw[1] = SWITCH_CPU_NONE;
    INIT_WORK(&sw->restart_work, restart_fn);

    bool ok = setup_ports(sw, fx) && socether_attach_mdio(sw->netdev, fx->mdio) == 0;
    if (ok && type->priv_size) {
        sw->priv = kzalloc(type->priv_size, GFP_KERNEL);
        ok = sw->priv != nullptr;
    }
    if (ok && type->probe)
        ok = type->probe(sw) == 0;
    if (!ok) {
        free_instance(sw);
        mutex_unlock(&switch_lock);
        return nullptr;
    }
    sw->next = instances;
    instances = sw;
    if (type->reset)
        type->reset(sw);
    if (type->ports_init)
        type->ports_init(sw);
    switch_board_attach(sw);
    mutex_unlock(&switch_lock);
    return sw;
}

void switch_destroy(struct switch_instance *sw)
{
    mutex_lock(&switch_lock);
    destroy_locked(sw);
    mutex_unlock(&switch_lock);
}

u32 switch_instance_count(void)
{
    u32 n = 0;
    mutex_lock(&switch_lock);
    for (struct switch_instance *sw = instances; sw; sw = sw->next)
        n++;
    mutex_unlock(&switch_lock);
    return n;
}

struct switch_type *switch_find_type(u32 type_id)
{
    mutex_lock(&switch_lock);
    struct switch_type *t = find_type_locked(type_id);
    mutex_unlock(&switch_lock);
    return t;
}

u32 switch_unregistered_count(void) { return unregistered_count; }
u32 switch_unregistered_id(u32 index) { return index < unregistered_count ? unregistered[index] : 0; }

void switch_mib_poll(struct switch_instance *sw)
{
    mutex_lock(&switch_lock);
    if (sw->type->mib_poll)
        sw->type->mib_poll(sw);
    mutex_unlock(&switch_lock);
}

void switch_mib_poll_every(u32 period)
{
    mutex_lock(&switch_lock);
    if (!poll_work_ready) {
        INIT_DELAYED_WORK(&poll_work, poll_fn);
        poll_work_ready = true;
    }
    poll_period = period;
    mutex_unlock(&switch_lock);
    if (period)
        mod_delayed_work(system_wq, &poll_work, period);
    else
        cancel_delayed_work_sync(&poll_work);
}
