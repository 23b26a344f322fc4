// IPv4 routing set-up of each namespace (its local and main tables, its rule list with the
// kernel's three default rules) and the table look-up exported for outside modules.
#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/kernel/init.h"
#include "platform/net/ipv4/fib_table.h"
#include "platform/net/rtnetlink.h"

extern "C" struct fib_table *fib_get_table(struct net *net, u32 id)
{
    if (id == 0)
        id = RT_TABLE_MAIN;
    for (struct fib_table *tb = net->ipv4.fib_tables; tb; tb = tb->next)
        if (tb->tb_id == id)
            return tb;
    return nullptr;
}
EXPORT_SYMBOL(fib_get_table);

namespace {

int fib4_rules_init(struct net *net)
{
    struct fib_rules_ops *ops = fib_rules_register(AF_INET, RTNLGRP_IPV4_RULE, net);
    if (IS_ERR(ops))
        return (int)PTR_ERR(ops);
    // The kernel's own rules: made here, never notified, never counted as policy routing.
    int err = fib_default_rule_add(ops, 0, RT_TABLE_LOCAL, 0);
    if (!err)
        err = fib_default_rule_add(ops, 0x7FFE, RT_TABLE_MAIN, 0);
    if (!err)
        err = fib_default_rule_add(ops, 0x7FFF, RT_TABLE_DEFAULT, 0);
    if (err) {
        fib_rules_unregister(ops);
        return err;
    }
    net->ipv4.rules_ops = ops;
    return 0;
}

int fib_net_init(struct net *net)
{
    if (!fib_new_table(net, RT_TABLE_LOCAL) || !fib_new_table(net, RT_TABLE_MAIN)) {
        fib_free_tables(net);
        return -ENOMEM;
    }
    int err = fib4_rules_init(net);
    if (err)
        fib_free_tables(net);
    return err;
}

void fib_net_exit(struct net *net)
{
    rtnl_lock();
    if (net->ipv4.rules_ops)
        fib_rules_unregister(net->ipv4.rules_ops);
    net->ipv4.rules_ops = nullptr;
    rtnl_unlock();
    fib_free_tables(net);
}

struct pernet_operations fib_net_ops = {
    .list = LIST_HEAD_INIT(fib_net_ops.list),
    .init = fib_net_init,
    .exit = fib_net_exit,
};

bool done;

} // namespace

extern "C" int ip_fib_init(void)
{
    if (done)
        return 0;
    done = true;
    rtnl_lock();
    fib_rules_register_handlers();
    rtnl_unlock();
    return register_pernet_subsys(&fib_net_ops);
}
fs_initcall(ip_fib_init);
