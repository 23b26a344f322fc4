// The network core's per-CPU words for outside drivers: the port device of the packet each CPU
// is receiving (written by the drivers, read by the packet-ring receive) and a receive depth that
// only outside modules use.
#include "platform/kernel/export.h"
#include "platform/kernel/percpu.h"
#include "platform/net/netdevice.h"

extern "C" {
DEFINE_PER_CPU(struct net_device *, per_cpu_port);
DEFINE_PER_CPU(int, per_cpu_netif_receive_depth);
}

EXPORT_PER_CPU_SYMBOL(per_cpu_port);
EXPORT_PER_CPU_SYMBOL(per_cpu_netif_receive_depth);
