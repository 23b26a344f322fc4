// IPv4 routing tables of a namespace, found by id on a short chain; the local and main tables
// exist from the namespace's start.
// Partial: a table holds no routes here; it is only found, made and freed.
#include "platform/net/ipv4/fib_table.h"

#include "platform/kernel/export.h"
#include "platform/kernel/slab.h"

extern "C" struct fib_table *fib_new_table(struct net *net, u32 id)
{
    if (id == 0)
        id = RT_TABLE_MAIN;
    for (struct fib_table *tb = net->ipv4.fib_tables; tb; tb = tb->next)
        if (tb->tb_id == id)
            return tb;
    auto *tb = static_cast<struct fib_table *>(kzalloc(sizeof(struct fib_table), GFP_KERNEL));
    if (!tb)
        return nullptr;
    tb->tb_id = id;
    tb->next = net->ipv4.fib_tables;
    net->ipv4.fib_tables = tb;
    return tb;
}

extern "C" void fib_free_tables(struct net *net)
{
    while (struct fib_table *tb = net->ipv4.fib_tables) {
        net->ipv4.fib_tables = tb->next;
        kfree(tb);
    }
}

EXPORT_SYMBOL(fib_new_table);
