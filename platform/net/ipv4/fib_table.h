// IPv4 routing tables by id (platform/net/ipv4/fib_table.cpp); fib_get_table is the board
// kernel's export (net/ipv4/fib_frontend.cpp).
#pragma once

#include "platform/kernel/types.h"
#include "platform/net/fib_rules.h"
#include "platform/net/net_namespace.h"

struct fib_table {
    struct fib_table *next;
    u32 tb_id;
    int tb_num_default;
};

extern "C" {
// The table `id` of net (0 = main), made when missing; NULL without memory.
struct fib_table *fib_new_table(struct net *net, u32 id);
// The table `id` of net (0 = main), NULL when it does not exist.
struct fib_table *fib_get_table(struct net *net, u32 id);
void fib_free_tables(struct net *net);
// A namespace's IPv4 rules go (net/core/fib_rules.cpp).
void fib_rules_unregister(struct fib_rules_ops *ops);
void fib_rules_register_handlers(void);
}
