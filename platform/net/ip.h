// IPv4 and IPv6 headers and the slow-path fragmentation of both, as far as fragments need the
// packet's metadata: every fragment is a new buffer that gets it through the metadata copy.
#pragma once

#include "platform/kernel/types.h"
#include "platform/net/byteorder.h"
#include "platform/net/skbuff.h"

struct net;
struct sock;

#define IP_CE 0x8000
#define IP_DF 0x4000
#define IP_MF 0x2000
#define IP_OFFSET 0x1FFF

struct iphdr {
    u8 ihl : 4, version : 4; // little-endian bit order
    u8 tos;
    __be16 tot_len;
    __be16 id;
    __be16 frag_off;
    u8 ttl;
    u8 protocol;
    u16 check;
    __be32 saddr;
    __be32 daddr;
};

struct in6_addr {
    u8 s6_addr[16];
};

struct ipv6hdr {
    u8 priority : 4, version : 4;
    u8 flow_lbl[3];
    __be16 payload_len;
    u8 nexthdr;
    u8 hop_limit;
    struct in6_addr saddr;
    struct in6_addr daddr;
};

#define NEXTHDR_FRAGMENT 44
#define IP6_MF 0x0001
#define IP6_OFFSET 0xFFF8

struct frag_hdr {
    u8 nexthdr;
    u8 reserved;
    __be16 frag_off;
    __be32 identification;
};

// What IPv4 keeps in a packet's control block on its way through the stack.
struct inet_skb_parm {
    int iif;
    u16 flags;
    u16 frag_max_size; // largest fragment a reassembled packet came in; 0 if it was not
};
#define IPSKB_FORWARDED 1
#define IPSKB_XFRM_TUNNEL_SIZE 2 // already measured for the tunnel
static inline struct inet_skb_parm *IPCB(struct sk_buff *skb) { return reinterpret_cast<struct inet_skb_parm *>(skb->cb); }
static inline const struct inet_skb_parm *IPCB(const struct sk_buff *skb)
{
    return reinterpret_cast<const struct inet_skb_parm *>(skb->cb);
}

static inline struct iphdr *ip_hdr(const struct sk_buff *skb) { return (struct iphdr *)skb_network_header(skb); }
static inline struct ipv6hdr *ipv6_hdr(const struct sk_buff *skb) { return (struct ipv6hdr *)skb_network_header(skb); }

typedef int (*ip_output_fn)(struct net *net, struct sock *sk, struct sk_buff *skb);

extern "C" {
// The header checksum over ihl words.
u16 ip_fast_csum(const void *iph, unsigned int ihl);
static inline void ip_send_check(struct iphdr *iph)
{
    iph->check = 0;
    iph->check = ip_fast_csum(iph, iph->ihl);
}

// Slow-path fragmentation of a packet whose data starts at its IPv4 (IPv6) header, to the MTU of
// its route (the packet's device MTU without a route). Every fragment goes to output; the packet
// is consumed. 0, or the first error (-ENOMEM, or output's).
int ip_do_fragment(struct net *net, struct sock *sk, struct sk_buff *skb, ip_output_fn output);
int ip6_fragment(struct net *net, struct sock *sk, struct sk_buff *skb, ip_output_fn output);

// The route output of a packet whose data starts at its IPv4 (IPv6) header: the post-routing
// hook, fragmentation to the route MTU (or, with DF, the ICMP error that names it and -EMSGSIZE),
// then the next hop's neighbour. Consumes the packet.
int ip_output(struct net *net, struct sock *sk, struct sk_buff *skb);
int ip6_output(struct net *net, struct sock *sk, struct sk_buff *skb);

// Internal: the fragment metadata copies and the output paths live in net/ipv4/ip_output.cpp and
// net/ipv6/ip6_output.cpp.
void ip_copy_metadata(struct sk_buff *to, struct sk_buff *from);
void ip6_copy_metadata(struct sk_buff *to, struct sk_buff *from);
}
