// Ethernet devices: frame constants, the Ethernet header, ether_setup and alloc_etherdev.
#pragma once

#include "platform/kernel/types.h"
#include "platform/net/byteorder.h"
#include "platform/net/netdevice.h"

// Gives Ethernet drivers and protocol code the frame sizes, type numbers and header layout they
// share.
#define ETH_ALEN 6
#define ETH_HLEN 14
#define ETH_ZLEN 60
#define ETH_DATA_LEN 1500
// Header plus largest payload, 14 + 1500, without the checksum.
#define ETH_FRAME_LEN 1514
#define ETH_MIN_MTU 68
#define ETH_MAX_MTU 0xFFFFu

#define ETH_P_ALL 0x0003
#define ETH_P_IP 0x0800
#define ETH_P_ARP 0x0806
#define ETH_P_8021Q 0x8100
#define ETH_P_IPV6 0x86DD
#define ETH_P_MPLS_UC 0x8847
#define ETH_P_8021AD 0x88A8

#define ARPHRD_ETHER 1

// Overlays the packet bytes, 6 + 6 + 2 = 14, so its size must stay equal to ETH_HLEN.
struct ethhdr {
    unsigned char h_dest[ETH_ALEN];
    unsigned char h_source[ETH_ALEN];
    __be16 h_proto;
} __packed;

// Meaningful only once the packet's MAC header offset is set.
static inline struct ethhdr *eth_hdr(const struct sk_buff *skb) { return (struct ethhdr *)skb_mac_header(skb); }

extern "C" {
void ether_setup(struct net_device *dev);
struct net_device *alloc_etherdev_mqs(int sizeof_priv, unsigned int txqs, unsigned int rxqs);
}

static inline struct net_device *alloc_etherdev(int sizeof_priv)
{
    return alloc_etherdev_mqs(sizeof_priv, 1, 1);
}
