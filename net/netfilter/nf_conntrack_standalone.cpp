// Connection tracking per namespace: the set-up of its counts and settings, its sysctl table under
// net/netfilter (with the read-only IPv6 count as its last entry) and the kernel-wide
// net/nf_conntrack_max, and the removal of a namespace's entries when it goes.
#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/kernel/init.h"
#include "platform/kernel/slab.h"
#include "platform/kernel/sysctl.h"
#include "platform/net/netfilter/nf_conntrack.h"

namespace {

unsigned int nf_ct_expect_max = 256;

enum nf_ct_sysctl_index {
    NF_SYSCTL_CT_MAX,
    NF_SYSCTL_CT_COUNT,
    NF_SYSCTL_CT_BUCKETS,
    NF_SYSCTL_CT_CHECKSUM,
    NF_SYSCTL_CT_LOG_INVALID,
    NF_SYSCTL_CT_EXPECT_MAX,
    NF_SYSCTL_CT_ACCT,
    NF_SYSCTL_CT_HELPER,
    NF_SYSCTL_CT_EVENTS,
    NF_SYSCTL_CT_TIMESTAMP,
    NF_SYSCTL_CT_COUNT6,
    NF_SYSCTL_CT_LAST_SYSCTL,
};

int zero = 0, one = 1;

// The initial namespace's copy; every other namespace gets its own with its own data.
// Partial: the bucket count cannot be changed here (the table is not resized).
struct ctl_table nf_ct_sysctl_table[NF_SYSCTL_CT_LAST_SYSCTL + 1] = {
    {"nf_conntrack_max", &nf_conntrack_max, sizeof(int), 0644, nullptr, proc_dointvec, nullptr, nullptr},
    {"nf_conntrack_count", &init_net.ct.count, sizeof(int), 0444, nullptr, proc_dointvec, nullptr, nullptr},
    {"nf_conntrack_buckets", &nf_conntrack_htable_size, sizeof(unsigned int), 0444, nullptr, proc_dointvec,
     nullptr, nullptr},
    {"nf_conntrack_checksum", &init_net.ct.sysctl_checksum, sizeof(int), 0644, nullptr, proc_dointvec_minmax,
     &zero, &one},
    {"nf_conntrack_log_invalid", &init_net.ct.sysctl_log_invalid, sizeof(int), 0644, nullptr,
     proc_dointvec_minmax, &zero, nullptr},
    {"nf_conntrack_expect_max", &nf_ct_expect_max, sizeof(int), 0644, nullptr, proc_dointvec, nullptr, nullptr},
    {"nf_conntrack_acct", &init_net.ct.sysctl_acct, sizeof(int), 0644, nullptr, proc_dointvec_minmax, &zero, &one},
    {"nf_conntrack_helper", &init_net.ct.sysctl_auto_assign_helper, sizeof(int), 0644, nullptr,
     proc_dointvec_minmax, &zero, &one},
    {"nf_conntrack_events", &init_net.ct.sysctl_events, sizeof(int), 0644, nullptr, proc_dointvec_minmax, &zero,
     &one},
    {"nf_conntrack_timestamp", &init_net.ct.sysctl_tstamp, sizeof(int), 0644, nullptr, proc_dointvec_minmax, &zero,
     &one},
    {"nf_conntrack_count6", &init_net.ct.ct_count6, sizeof(int), 0444, nullptr, proc_dointvec, nullptr, nullptr},
    {},
};

struct ctl_table nf_ct_netfilter_table[] = {
    {"nf_conntrack_max", &nf_conntrack_max, sizeof(int), 0644, nullptr, proc_dointvec, nullptr, nullptr},
    {},
};

int nf_conntrack_standalone_init_sysctl(struct net *net)
{
    struct ctl_table *table = nf_ct_sysctl_table;
    if (net != &init_net) {
        table = static_cast<struct ctl_table *>(kmemdup(nf_ct_sysctl_table, sizeof(nf_ct_sysctl_table), GFP_KERNEL));
        if (!table)
            return -ENOMEM;
        table[NF_SYSCTL_CT_COUNT].data = &net->ct.count;
        table[NF_SYSCTL_CT_CHECKSUM].data = &net->ct.sysctl_checksum;
        table[NF_SYSCTL_CT_LOG_INVALID].data = &net->ct.sysctl_log_invalid;
        table[NF_SYSCTL_CT_ACCT].data = &net->ct.sysctl_acct;
        table[NF_SYSCTL_CT_HELPER].data = &net->ct.sysctl_auto_assign_helper;
        table[NF_SYSCTL_CT_EVENTS].data = &net->ct.sysctl_events;
        table[NF_SYSCTL_CT_TIMESTAMP].data = &net->ct.sysctl_tstamp;
        table[NF_SYSCTL_CT_COUNT6].data = &net->ct.ct_count6;
        // The kernel-wide settings stay the initial namespace's to change.
        table[NF_SYSCTL_CT_MAX].mode = 0444;
        table[NF_SYSCTL_CT_EXPECT_MAX].mode = 0444;
    }
    net->ct.sysctl_header = register_net_sysctl(net, "net/netfilter", table);
    if (!net->ct.sysctl_header) {
        if (table != nf_ct_sysctl_table)
            kfree(table);
        return -ENOMEM;
    }
    if (net == &init_net)
        net->ct.sysctl_root_header = register_net_sysctl(net, "net", nf_ct_netfilter_table);
    return 0;
}

void nf_conntrack_standalone_fini_sysctl(struct net *net)
{
    struct ctl_table *table = kx_sysctl_header_table(net->ct.sysctl_header);
    unregister_net_sysctl_table(net->ct.sysctl_header);
    net->ct.sysctl_header = nullptr;
    if (table && table != nf_ct_sysctl_table)
        kfree(table);
    unregister_net_sysctl_table(net->ct.sysctl_root_header);
    net->ct.sysctl_root_header = nullptr;
}

// The namespace's entries, for its removal: one at a time, each with a reference held.
struct nf_conn *next_of_net(struct net *net)
{
    for (unsigned int i = 0; nf_conntrack_hash && i < nf_conntrack_htable_size; i++) {
        struct nf_conntrack_tuple_hash *h;
        struct hlist_nulls_node *n;
        spin_lock_bh(&nf_conntrack_locks[i % CONNTRACK_LOCKS]);
        hlist_nulls_for_each_entry(h, n, &nf_conntrack_hash[i], hnnode) {
            struct nf_conn *ct = nf_ct_tuplehash_to_ctrack(h);
            if (nf_ct_net(ct) == net && !nf_ct_is_dying(ct)) {
                atomic_inc(&ct->ct_general.use);
                spin_unlock_bh(&nf_conntrack_locks[i % CONNTRACK_LOCKS]);
                return ct;
            }
        }
        spin_unlock_bh(&nf_conntrack_locks[i % CONNTRACK_LOCKS]);
    }
    return nullptr;
}

int nf_conntrack_pernet_init(struct net *net)
{
    int err = nf_conntrack_init_net(net);
    if (err)
        return err;
    err = nf_conntrack_standalone_init_sysctl(net);
    if (err)
        nf_conntrack_cleanup_net(net);
    return err;
}

void nf_conntrack_pernet_exit(struct net *net)
{
    nf_conntrack_standalone_fini_sysctl(net);
    nf_conntrack_cleanup_net(net);
}

struct pernet_operations nf_conntrack_net_ops = {
    .list = LIST_HEAD_INIT(nf_conntrack_net_ops.list),
    .init = nf_conntrack_pernet_init,
    .exit = nf_conntrack_pernet_exit,
};

} // namespace

extern "C" {

int nf_conntrack_init_net(struct net *net)
{
    atomic_set(&net->ct.count, 0);
    atomic_set(&net->ct.ct_count6, 0);
    net->ct.nf_conntrack_event_cb = nullptr;
    net->ct.sysctl_checksum = 1;
    net->ct.sysctl_log_invalid = 0;
    net->ct.sysctl_acct = 0;
    net->ct.sysctl_auto_assign_helper = 0;
    net->ct.sysctl_events = 1;
    net->ct.sysctl_tstamp = 0;
    return 0;
}

void nf_conntrack_cleanup_net(struct net *net)
{
    for (struct nf_conn *ct; (ct = next_of_net(net));) {
        nf_ct_delete(ct, 0, 0);
        nf_ct_put(ct);
    }
}

int nf_conntrack_standalone_init(void)
{
    // Once: a second registration of the same operations would link them twice.
    static bool registered;
    if (registered)
        return 0;
    int err = nf_conntrack_init_start();
    if (err)
        return err;
    nf_ct_expect_max = nf_conntrack_htable_size / 4;
    err = register_pernet_subsys(&nf_conntrack_net_ops);
    registered = err == 0;
    return err;
}

} // extern "C"

subsys_initcall(nf_conntrack_standalone_init);
