// Netlink: message and attribute records, building messages in packet buffers, attribute parsing
// against a policy, extended acknowledgements, and the sockets that carry messages between user
// programs and the kernel (unicast, group broadcast, acknowledgements and dumps).
#pragma once

#include "platform/kernel/list.h"
#include "platform/kernel/types.h"
#include "platform/net/skbuff.h"
#include "platform/net/sock.h"

#define NETLINK_ROUTE 0
#define MAX_LINKS 32

struct nlmsghdr {
    u32 nlmsg_len;
    u16 nlmsg_type;
    u16 nlmsg_flags;
    u32 nlmsg_seq;
    u32 nlmsg_pid;
};

#define NLM_F_REQUEST 0x01
#define NLM_F_MULTI 0x02
#define NLM_F_ACK 0x04
#define NLM_F_ECHO 0x08
#define NLM_F_DUMP_INTR 0x10
#define NLM_F_ROOT 0x100
#define NLM_F_MATCH 0x200
#define NLM_F_DUMP (NLM_F_ROOT | NLM_F_MATCH)
#define NLM_F_REPLACE 0x100
#define NLM_F_EXCL 0x200
#define NLM_F_CREATE 0x400
#define NLM_F_APPEND 0x800
#define NLM_F_CAPPED 0x100

#define NLMSG_ALIGNTO 4u
#define NLMSG_ALIGN(len) (((len) + NLMSG_ALIGNTO - 1) & ~(NLMSG_ALIGNTO - 1))
#define NLMSG_HDRLEN ((int)NLMSG_ALIGN(sizeof(struct nlmsghdr)))
#define NLMSG_LENGTH(len) ((len) + NLMSG_HDRLEN)

#define NLMSG_NOOP 0x1
#define NLMSG_ERROR 0x2
#define NLMSG_DONE 0x3
#define NLMSG_OVERRUN 0x4
#define NLMSG_MIN_TYPE 0x10

// A page less the buffer's shared info: the size of dump batches and default messages.
#define NLMSG_GOODSIZE (4096u - 320u)
#define NLMSG_DEFAULT_SIZE (NLMSG_GOODSIZE - NLMSG_HDRLEN)

struct nlmsgerr {
    int error;
    struct nlmsghdr msg;
};

struct nlattr {
    u16 nla_len;
    u16 nla_type;
};

#define NLA_F_NESTED (1 << 15)
#define NLA_F_NET_BYTEORDER (1 << 14)
#define NLA_TYPE_MASK (~(NLA_F_NESTED | NLA_F_NET_BYTEORDER))
#define NLA_ALIGNTO 4
#define NLA_ALIGN(len) (((len) + NLA_ALIGNTO - 1) & ~(NLA_ALIGNTO - 1))
#define NLA_HDRLEN ((int)NLA_ALIGN(sizeof(struct nlattr)))

enum {
    NLA_UNSPEC,
    NLA_U8,
    NLA_U16,
    NLA_U32,
    NLA_U64,
    NLA_STRING,
    NLA_FLAG,
    NLA_MSECS,
    NLA_NESTED,
    NLA_NESTED_ARRAY,
    NLA_NUL_STRING,
    NLA_BINARY,
    NLA_S8,
    NLA_S16,
    NLA_S32,
    NLA_S64,
    NLA_BITFIELD32,
    NLA_REJECT,
    NLA_TYPE_MAX = NLA_REJECT,
};

struct nla_policy {
    u8 type;
    u8 validation_type;
    u16 len;
};

// Where a request went wrong, for the acknowledgement.
struct netlink_ext_ack {
    const char *_msg;
    const struct nlattr *bad_attr;
};

#define NL_SET_ERR_MSG(extack, msg)                                                            \
    do {                                                                                       \
        struct netlink_ext_ack *__extack = (extack);                                           \
        if (__extack)                                                                          \
            __extack->_msg = (msg);                                                            \
    } while (0)
#define NL_SET_ERR_MSG_MOD NL_SET_ERR_MSG
#define NL_SET_ERR_MSG_ATTR(extack, attr, msg)                                                 \
    do {                                                                                       \
        struct netlink_ext_ack *__extack = (extack);                                           \
        if (__extack) {                                                                        \
            __extack->_msg = (msg);                                                            \
            __extack->bad_attr = (attr);                                                       \
        }                                                                                      \
    } while (0)

// The sender's address in a message buffer's control block.
struct netlink_skb_parms {
    u32 portid;
    u32 dst_group;
    struct sock *sk;
};
#define NETLINK_CB(skb) (*(struct netlink_skb_parms *)&((skb)->cb))

// One netlink socket; kernel protocols have no socket of their own here, only an input routine.
struct netlink_sock {
    struct sock sk;
    int protocol;
    u32 portid;
    u32 groups; // bit n-1 for group n
    int sk_err; // positive; reported once by the next receive
    struct sk_buff_head receive_queue;
    struct list_head node;
};

// State of one dump, kept across its batches.
struct netlink_callback {
    struct sk_buff *skb; // the request
    const struct nlmsghdr *nlh;
    int (*dump)(struct sk_buff *skb, struct netlink_callback *cb);
    int (*done)(struct netlink_callback *cb);
    void *data;
    struct netlink_ext_ack *extack;
    u16 family;
    u16 min_dump_alloc;
    u16 answer_flags;
    u32 prev_seq, seq;
    long args[6];
};

struct netlink_dump_control {
    int (*start)(struct netlink_callback *cb);
    int (*dump)(struct sk_buff *skb, struct netlink_callback *cb);
    int (*done)(struct netlink_callback *cb);
    void *data;
    u16 min_dump_alloc;
};

// Message helpers.
static inline int nlmsg_msg_size(int payload) { return NLMSG_HDRLEN + payload; }
static inline int nlmsg_total_size(int payload) { return (int)NLMSG_ALIGN((u32)nlmsg_msg_size(payload)); }
static inline void *nlmsg_data(const struct nlmsghdr *nlh) { return (unsigned char *)nlh + NLMSG_HDRLEN; }
static inline int nlmsg_len(const struct nlmsghdr *nlh) { return (int)nlh->nlmsg_len - NLMSG_HDRLEN; }
static inline struct nlattr *nlmsg_attrdata(const struct nlmsghdr *nlh, int hdrlen)
{
    return (struct nlattr *)((unsigned char *)nlmsg_data(nlh) + NLMSG_ALIGN((u32)hdrlen));
}
static inline int nlmsg_attrlen(const struct nlmsghdr *nlh, int hdrlen)
{
    return nlmsg_len(nlh) - (int)NLMSG_ALIGN((u32)hdrlen);
}
static inline struct nlmsghdr *nlmsg_hdr(const struct sk_buff *skb) { return (struct nlmsghdr *)skb->data; }

// Attribute helpers.
static inline int nla_attr_size(int payload) { return NLA_HDRLEN + payload; }
static inline int nla_total_size(int payload) { return NLA_ALIGN(nla_attr_size(payload)); }
// The board has no efficient unaligned access: a 64-bit attribute may need a pad attribute first.
static inline int nla_total_size_64bit(int payload) { return NLA_ALIGN(nla_attr_size(payload)) + NLA_ALIGN(nla_attr_size(0)); }
static inline int nla_type(const struct nlattr *nla) { return nla->nla_type & NLA_TYPE_MASK; }
static inline void *nla_data(const struct nlattr *nla) { return (char *)nla + NLA_HDRLEN; }
static inline int nla_len(const struct nlattr *nla) { return nla->nla_len - NLA_HDRLEN; }
static inline bool nla_ok(const struct nlattr *nla, int remaining)
{
    return remaining >= (int)sizeof(*nla) && nla->nla_len >= sizeof(*nla) && nla->nla_len <= remaining;
}
static inline struct nlattr *nla_next(const struct nlattr *nla, int *remaining)
{
    unsigned int totlen = NLA_ALIGN(nla->nla_len);
    *remaining -= (int)totlen;
    return (struct nlattr *)((char *)nla + totlen);
}
#define nla_for_each_attr(pos, head, len, rem)                                                 \
    for (pos = head, rem = len; nla_ok(pos, rem); pos = nla_next(pos, &(rem)))
#define nla_for_each_nested(pos, nla, rem) nla_for_each_attr(pos, (struct nlattr *)nla_data(nla), nla_len(nla), rem)

static inline u32 nla_get_u32(const struct nlattr *nla)
{
    u32 v;
    __builtin_memcpy(&v, nla_data(nla), sizeof(v));
    return v;
}
static inline s32 nla_get_s32(const struct nlattr *nla) { return (s32)nla_get_u32(nla); }
static inline u8 nla_get_u8(const struct nlattr *nla) { return *(u8 *)nla_data(nla); }

extern "C" {
struct sk_buff *nlmsg_new(size_t payload, gfp_t flags);
// Appends a message header with `payload` bytes reserved (zeroed up to the alignment); NULL
// when the buffer has no room.
struct nlmsghdr *nlmsg_put(struct sk_buff *skb, u32 portid, u32 seq, int type, int payload, int flags);
void nlmsg_end(struct sk_buff *skb, struct nlmsghdr *nlh);
void nlmsg_cancel(struct sk_buff *skb, struct nlmsghdr *nlh);

struct nlattr *nla_reserve(struct sk_buff *skb, int attrtype, int attrlen);
// Pads with a `padattr` attribute first when the payload would not be 8-byte aligned.
struct nlattr *nla_reserve_64bit(struct sk_buff *skb, int attrtype, int attrlen, int padattr);
int nla_put(struct sk_buff *skb, int attrtype, int attrlen, const void *data);
int nla_put_64bit(struct sk_buff *skb, int attrtype, int attrlen, const void *data, int padattr);
int nla_put_u8(struct sk_buff *skb, int attrtype, u8 value);
int nla_put_u32(struct sk_buff *skb, int attrtype, u32 value);
int nla_put_s32(struct sk_buff *skb, int attrtype, s32 value);
int nla_put_string(struct sk_buff *skb, int attrtype, const char *str);
struct nlattr *nla_nest_start_noflag(struct sk_buff *skb, int attrtype);
int nla_nest_end(struct sk_buff *skb, struct nlattr *start);
void nla_nest_cancel(struct sk_buff *skb, struct nlattr *start);
// Copies a string attribute into dst (always terminated); the length copied.
size_t nla_strlcpy(char *dst, const struct nlattr *nla, size_t dstsize);

// The platform's liberal parsing: unknown types are skipped, trailing bytes only warned about,
// an attribute that fails its policy gives -ERANGE (or -EINVAL for a string without its NUL).
int nla_parse_deprecated(struct nlattr **tb, int maxtype, const struct nlattr *head, int len,
                         const struct nla_policy *policy, struct netlink_ext_ack *extack);
int nlmsg_parse_deprecated(const struct nlmsghdr *nlh, int hdrlen, struct nlattr **tb, int maxtype,
                           const struct nla_policy *policy, struct netlink_ext_ack *extack);
static inline int nla_parse_nested_deprecated(struct nlattr **tb, int maxtype, const struct nlattr *nla,
                                              const struct nla_policy *policy,
                                              struct netlink_ext_ack *extack)
{
    return nla_parse_deprecated(tb, maxtype, (const struct nlattr *)nla_data(nla), nla_len(nla), policy, extack);
}

// Kernel side of the sockets. A protocol's input gets every message buffer that a socket of
// that protocol sends, synchronously, and must not keep it.
void netlink_kernel_set_input(int protocol, void (*input)(struct sk_buff *skb));
// The buffer is consumed. -ECONNREFUSED without such a socket.
int netlink_unicast(struct net *net, int protocol, struct sk_buff *skb, u32 portid);
// To every socket of the namespace and protocol that listens to `group`, except `portid`.
int netlink_broadcast(struct net *net, int protocol, struct sk_buff *skb, u32 portid, u32 group);
int netlink_has_listeners(struct net *net, int protocol, unsigned int group);
// Sets the error of every listener to `group` (code negative or positive).
void netlink_set_err(struct net *net, int protocol, u32 portid, u32 group, int code);
// Runs cb on every request message of the buffer, acknowledging as the flags ask.
int netlink_rcv_skb(struct sk_buff *skb,
                    int (*cb)(struct sk_buff *, struct nlmsghdr *, struct netlink_ext_ack *));
void netlink_ack(struct sk_buff *in_skb, struct nlmsghdr *nlh, int err, const struct netlink_ext_ack *extack);
// Runs the whole dump at once into the requester's queue, ending with NLMSG_DONE. Returns -EINTR
// so that no acknowledgement follows, as on the platform.
int netlink_dump_start(struct sk_buff *skb, const struct nlmsghdr *nlh, struct netlink_dump_control *control);
bool netlink_net_capable(const struct sk_buff *skb, int cap);

// User side, for tests and the first program's commands.
struct netlink_sock *kx_netlink_open(struct net *net, int protocol, u32 groups);
void kx_netlink_close(struct netlink_sock *nlk);
// Sends one buffer of messages; len or a negative errno.
int kx_netlink_send(struct netlink_sock *nlk, const void *buf, size_t len);
// Takes the next queued buffer: its full length (copying at most len bytes), -EAGAIN when none,
// or the socket's pending error once.
int kx_netlink_recv(struct netlink_sock *nlk, void *buf, size_t len);
}
