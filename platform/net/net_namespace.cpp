// Network namespaces and the per-namespace operations of subsystems.
#include "platform/net/net_namespace.h"

#include "platform/kernel/errno.h"
#include "platform/kernel/mutex.h"
#include "platform/kernel/slab.h"
#include "platform/net/rtnetlink.h"

extern "C" {
// The initial namespace is on the list from the start.
struct list_head net_namespace_list = {&init_net.list, &init_net.list};
// Creates and destroys network namespaces and keeps registered subsystems in step with them.
// Registration runs an init on the existing namespaces and then queues the operations; a new
// namespace runs the queued inits in order before it joins the global list. One mutex covers both
// paths, so no namespace and subsystem can miss each other. Teardown unlinks the namespace first
// and then runs the exits in reverse order.
struct net init_net = {
    REFCOUNT_INIT(1), REFCOUNT_INIT(1), {&net_namespace_list, &net_namespace_list}, &init_user_ns,
    nullptr, LIST_HEAD_INIT(init_net.dev_base_head), nullptr, 0, 0, {1},
};
}

namespace {

DEFINE_MUTEX(net_mutex);
LIST_HEAD(pernet_list);
// Runs the exits of the operations before `upto` (all when NULL), newest first.
void ops_exit_list(struct net *net, struct pernet_operations *upto)
{
    // Starting one before upto leaves out the operations whose init failed. If A and B succeeded
    // and C failed, the exits run for B, then A; C has to clean up after itself.
    struct list_head *pos = upto ? upto->list.prev : pernet_list.prev;
    for (; pos != &pernet_list; pos = pos->prev) {
        auto *ops = list_entry(pos, struct pernet_operations, list);
        if (ops->exit)
            ops->exit(net);
    }
}

int setup_net(struct net *net)
{
    struct pernet_operations *ops;
    list_for_each_entry(ops, &pernet_list, list) {
        if (ops->init) {
            int err = ops->init(net);
            if (err) {
                ops_exit_list(net, ops);
                return err;
            }
        }
    }
    return 0;
}

// All or nothing: the operations join the list only if every init succeeded. The namespace list
// cannot change during the walk, as copy_net_ns and put_net also hold net_mutex when they alter
// it.
int register_pernet(struct pernet_operations *ops)
{
    mutex_lock(&net_mutex);
    struct net *net;
    int err = 0;
    if (ops->init) {
        for_each_net(net) {
            err = ops->init(net);
            if (err)
                break;
        }
    }
    if (err) {
        // Undo the namespaces done before the failing one.
        struct net *done;
        for_each_net(done) {
            // When init fails, net still points at the failing namespace, which marks where the
            // undo stops.
            if (done == net)
                break;
            if (ops->exit)
                ops->exit(done);
        }
    } else {
        list_add_tail(&ops->list, &pernet_list);
    }
    mutex_unlock(&net_mutex);
    return err;
}

void unregister_pernet(struct pernet_operations *ops)
{
    mutex_lock(&net_mutex);
    // Unlinked under the same mutex that covers the exits, so a namespace created afterwards does
    // not run this init.
    list_del(&ops->list);
    struct net *net;
    if (ops->exit)
        for_each_net(net)
            ops->exit(net);
    mutex_unlock(&net_mutex);
}

} // namespace

extern "C" struct net *copy_net_ns(unsigned long flags, struct user_namespace *user_ns,
                                   struct net *old_net)
{
    if (!(flags & CLONE_NEWNET))
        return get_net(old_net);
    auto *net = static_cast<struct net *>(kzalloc(sizeof(struct net), GFP_KERNEL));
    if (!net)
        return static_cast<struct net *>(ERR_PTR(-ENOMEM));
    refcount_set(&net->passive, 1);
    refcount_set(&net->count, 1);
    net->user_ns = get_user_ns(user_ns);
    INIT_LIST_HEAD(&net->dev_base_head);
    net->ipv4.sysctl_tcp_syncookies = 1;
    mutex_lock(&net_mutex);
    // The namespace is not yet on the global list, so a failure can free it directly without
    // others having found it there.
    int err = setup_net(net);
    if (!err) {
        // RTNL is nested inside net_mutex here and in put_net; taking them in the opposite order
        // elsewhere could deadlock.
        rtnl_lock();
        list_add_tail(&net->list, &net_namespace_list);
        rtnl_unlock();
    }
    mutex_unlock(&net_mutex);
    if (err) {
        put_user_ns(net->user_ns);
        kfree(net);
        return static_cast<struct net *>(ERR_PTR(err));
    }
    return net;
}

extern "C" void put_net(struct net *net)
{
    // The initial namespace is static, so it is never torn down, even if its count reaches zero.
    if (!refcount_dec_and_test(&net->count) || net == &init_net)
        return;
    mutex_lock(&net_mutex);
    rtnl_lock();
    list_del(&net->list);
    rtnl_unlock();
    // Passing NULL selects all registered operations, starting from the newest, so later
    // subsystems go before those they may build on.
    ops_exit_list(net, nullptr);
    mutex_unlock(&net_mutex);
    put_user_ns(net->user_ns);
    kfree(net);
}

extern "C" int register_pernet_subsys(struct pernet_operations *ops) { return register_pernet(ops); }
extern "C" void unregister_pernet_subsys(struct pernet_operations *ops) { unregister_pernet(ops); }
// Device operations share one list with the subsystem ones, so registration order alone decides
// the order of inits and exits.
extern "C" int register_pernet_device(struct pernet_operations *ops) { return register_pernet(ops); }
extern "C" void unregister_pernet_device(struct pernet_operations *ops) { unregister_pernet(ops); }
