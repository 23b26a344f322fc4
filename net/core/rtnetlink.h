// Link messages of routing netlink as this kernel builds them: the normal form with the L2-MTU,
// MPLS-MTU and private-flags attributes and the 64-bit-byte IFLA_STATS, and the compact record.
#pragma once

#include "platform/net/rtnetlink_link.h"

extern "C" {
// One link message into skb: the compact record when ext_filter_mask has RTEXT_FILTER_COMPACT,
// else the normal form. 0, or -EMSGSIZE with nothing left in skb.
int rtnl_fill_ifinfo(struct sk_buff *skb, struct net_device *dev, struct net *src_net, int type,
                     u32 pid, u32 seq, u32 change, unsigned int flags, u32 ext_filter_mask,
                     u32 event, int *new_nsid, int new_ifindex, int tgt_netnsid, gfp_t gfp);
// Size estimate of the normal form.
size_t if_nlmsg_size(const struct net_device *dev, u32 ext_filter_mask);

struct sk_buff *rtmsg_ifinfo_build_skb(int type, struct net_device *dev, unsigned int change,
                                       u32 event, gfp_t flags, int *new_nsid, int new_ifindex);
void rtmsg_ifinfo_send(struct sk_buff *skb, struct net_device *dev, gfp_t flags);
void rtmsg_ifinfo(int type, struct net_device *dev, unsigned int change, gfp_t flags);

struct net_device *rtnl_create_link(struct net *net, const char *ifname, unsigned char name_assign_type,
                                    const struct rtnl_link_ops *ops, struct nlattr *tb[],
                                    struct netlink_ext_ack *extack);

// Registers the link handlers, the netdevice listener and the link notifications; once.
int rtnetlink_init(void);
}
