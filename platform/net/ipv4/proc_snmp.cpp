// /proc/net/snmp: the IPv4 counters of the namespace, as two "Ip:" lines, names then values.
// Received packets are never forwarded here, so Forwarding reads 2 (off).
#include "platform/kernel/errno.h"
#include "platform/kernel/fs/proc_fs.h"
#include "platform/kernel/fs/seq_file.h"
#include "platform/net/ipv4/ip_defrag.h"
#include "platform/net/ipv4/ip_rcv.h"
#include "platform/net/net_namespace.h"

namespace {

constexpr int IP_FORWARDING_OFF = 2;
constexpr int IP_DEFAULT_TTL = 64;

struct snmp_field {
    const char *name;
    int field; // an ipstats_mib_field, or one of the reassembly's below
};
enum { REASM_TIMEOUT = IPSTATS_MIB_MAX, REASM_REQDS, REASM_OKS, REASM_FAILS };

const snmp_field snmp4_ipstats_list[] = {
    {"InReceives", IPSTATS_MIB_INRECEIVES},   {"InHdrErrors", IPSTATS_MIB_INHDRERRORS},
    {"InAddrErrors", IPSTATS_MIB_INADDRERRORS}, {"InDiscards", IPSTATS_MIB_INDISCARDS},
    {"InDelivers", IPSTATS_MIB_INDELIVERS},   {"ReasmTimeout", REASM_TIMEOUT},
    {"ReasmReqds", REASM_REQDS},              {"ReasmOKs", REASM_OKS},
    {"ReasmFails", REASM_FAILS},
};

u64 snmp_value(struct net *net, const struct ipfrag_ns *frag, int field)
{
    switch (field) {
    case REASM_TIMEOUT:
        return frag ? frag->reasm_timeout : 0;
    case REASM_REQDS:
        return frag ? frag->reasm_reqds : 0;
    case REASM_OKS:
        return frag ? frag->reasm_oks : 0;
    case REASM_FAILS:
        return frag ? frag->reasm_fails : 0;
    default:
        return kx_ip_get_stats(net, (enum ipstats_mib_field)field);
    }
}

int snmp_seq_show(struct seq_file *seq, void *)
{
    struct net *net = static_cast<struct net *>(seq->private_data);
    const struct ipfrag_ns *frag = ipfrag_ns_get(net);
    seq_puts(seq, "Ip: Forwarding DefaultTTL");
    for (const snmp_field &f : snmp4_ipstats_list)
        seq_printf(seq, " %s", f.name);
    seq_printf(seq, "\nIp: %d %d", IP_FORWARDING_OFF, IP_DEFAULT_TTL);
    for (const snmp_field &f : snmp4_ipstats_list)
        seq_printf(seq, " %llu", (unsigned long long)snmp_value(net, frag, f.field));
    seq_puts(seq, "\n");
    return 0;
}

// Namespaces other than the initial one have a /proc/net of their own only once it is set up.
struct proc_dir_entry *snmp_dir(struct net *net)
{
    return net_eq(net, &init_net) ? proc_net_entry() : net->proc_net;
}

} // namespace

extern "C" int kx_proc_snmp_init(struct net *net)
{
    struct proc_dir_entry *dir = snmp_dir(net);
    if (!dir)
        return 0;
    return proc_create_single_data("snmp", 0444, dir, snmp_seq_show, net) ? 0 : -ENOMEM;
}

extern "C" void kx_proc_snmp_exit(struct net *net)
{
    struct proc_dir_entry *dir = snmp_dir(net);
    if (dir)
        remove_proc_entry("snmp", dir);
}
