// Size-table adjustment of the queueing length: the board kernel measures every packet by its
// len, so an attached size table changes nothing.
#include "platform/kernel/export.h"
#include "platform/net/sch_generic.h"

extern "C" void __qdisc_calculate_pkt_len(struct sk_buff *skb, const struct qdisc_size_table *stab)
{
    (void)skb;
    (void)stab;
}

EXPORT_SYMBOL(__qdisc_calculate_pkt_len);
