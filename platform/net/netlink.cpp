// Netlink messages and attributes in packet buffers, and attribute parsing against a policy.
#include "platform/net/netlink.h"

#include <cstring>

#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/kernel/printk.h"
#include "platform/kernel/sched.h"

namespace {

// Exact lengths that fixed-width types should have, and the minimum each accepts.
int nla_attr_len(int type)
{
    switch (type) {
    case NLA_U8:
    case NLA_S8:
        return 1;
    case NLA_U16:
    case NLA_S16:
        return 2;
    case NLA_U32:
    case NLA_S32:
        return 4;
    case NLA_U64:
    case NLA_S64:
    case NLA_MSECS:
        return 8;
    default:
        return 0;
    }
}

int nla_attr_minlen(int type)
{
    if (type == NLA_NESTED)
        return NLA_HDRLEN;
    return nla_attr_len(type);
}

struct nlattr *__nla_reserve(struct sk_buff *skb, int attrtype, int attrlen)
{
    auto *nla = static_cast<struct nlattr *>(skb_put(skb, (unsigned int)nla_total_size(attrlen)));
    nla->nla_type = (u16)attrtype;
    nla->nla_len = (u16)nla_attr_size(attrlen);
    memset((unsigned char *)nla + nla->nla_len, 0, (size_t)(nla_total_size(attrlen) - nla_attr_size(attrlen)));
    return nla;
}

// As on the board, which lacks efficient unaligned access: the payload of the next attribute
// starts 4 bytes after the tail, so an 8-aligned tail needs a 4-byte pad attribute first.
bool nla_need_padding_for_64bit(const struct sk_buff *skb)
{
    return ((uintptr_t)skb_tail_pointer(skb) & 7) == 0;
}

int validate_nla(const struct nlattr *nla, int maxtype, const struct nla_policy *policy,
                 struct netlink_ext_ack *extack)
{
    int type = nla_type(nla);
    if (type <= 0 || type > maxtype)
        return 0;
    const struct nla_policy *pt = &policy[type];
    int attrlen = nla_len(nla);
    int err = -ERANGE;

    if (nla_attr_len(pt->type) && attrlen != nla_attr_len(pt->type)) {
        char comm[TASK_COMM_LEN];
        pr_warn("netlink: '%s': attribute type %d has an invalid length.\n",
                get_task_comm(comm, get_current()), type);
    }

    switch (pt->type) {
    case NLA_REJECT:
        err = -EINVAL;
        goto out_err;
    case NLA_FLAG:
        if (attrlen > 0)
            goto out_err;
        break;
    case NLA_NUL_STRING: {
        int minlen = pt->len ? pt->len + 1 : attrlen;
        if (minlen > attrlen)
            minlen = attrlen;
        if (!minlen || !memchr(nla_data(nla), '\0', (size_t)minlen)) {
            err = -EINVAL;
            goto out_err;
        }
    }
        [[fallthrough]];
    case NLA_STRING:
        if (attrlen < 1)
            goto out_err;
        if (pt->len) {
            const char *buf = static_cast<const char *>(nla_data(nla));
            if (buf[attrlen - 1] == '\0')
                attrlen--;
            if (attrlen > pt->len)
                goto out_err;
        }
        break;
    case NLA_BINARY:
        if (pt->len && attrlen > pt->len)
            goto out_err;
        break;
    case NLA_NESTED:
        if (attrlen == 0)
            break;
        if (attrlen < NLA_HDRLEN)
            goto out_err;
        break;
    default: {
        int minlen = pt->len ? pt->len : nla_attr_minlen(pt->type);
        if (attrlen < minlen)
            goto out_err;
    }
    }
    return 0;
out_err:
    NL_SET_ERR_MSG_ATTR(extack, nla, "Attribute failed policy validation");
    return err;
}

} // namespace

extern "C" struct sk_buff *nlmsg_new(size_t payload, gfp_t flags)
{
    return alloc_skb((unsigned int)nlmsg_total_size((int)payload), flags);
}

extern "C" struct nlmsghdr *nlmsg_put(struct sk_buff *skb, u32 portid, u32 seq, int type, int payload, int flags)
{
    if (skb_tailroom(skb) < nlmsg_total_size(payload))
        return nullptr;
    int size = nlmsg_msg_size(payload);
    auto *nlh = static_cast<struct nlmsghdr *>(skb_put(skb, NLMSG_ALIGN((u32)size)));
    nlh->nlmsg_type = (u16)type;
    nlh->nlmsg_len = (u32)size;
    nlh->nlmsg_flags = (u16)flags;
    nlh->nlmsg_pid = portid;
    nlh->nlmsg_seq = seq;
    memset((unsigned char *)nlmsg_data(nlh) + payload, 0, NLMSG_ALIGN((u32)size) - (u32)size);
    return nlh;
}

extern "C" void nlmsg_end(struct sk_buff *skb, struct nlmsghdr *nlh)
{
    nlh->nlmsg_len = (u32)(skb_tail_pointer(skb) - (unsigned char *)nlh);
}

extern "C" void nlmsg_cancel(struct sk_buff *skb, struct nlmsghdr *nlh)
{
    if (nlh)
        skb_trim(skb, (unsigned int)((unsigned char *)nlh - skb->data));
}

extern "C" struct nlattr *nla_reserve(struct sk_buff *skb, int attrtype, int attrlen)
{
    if (skb_tailroom(skb) < nla_total_size(attrlen))
        return nullptr;
    return __nla_reserve(skb, attrtype, attrlen);
}

extern "C" struct nlattr *nla_reserve_64bit(struct sk_buff *skb, int attrtype, int attrlen, int padattr)
{
    bool pad = nla_need_padding_for_64bit(skb);
    int len = pad ? nla_total_size_64bit(attrlen) : nla_total_size(attrlen);
    if (skb_tailroom(skb) < len)
        return nullptr;
    if (pad)
        __nla_reserve(skb, padattr, 0);
    return __nla_reserve(skb, attrtype, attrlen);
}

extern "C" int nla_put(struct sk_buff *skb, int attrtype, int attrlen, const void *data)
{
    struct nlattr *nla = nla_reserve(skb, attrtype, attrlen);
    if (!nla)
        return -EMSGSIZE;
    if (attrlen)
        memcpy(nla_data(nla), data, (size_t)attrlen);
    return 0;
}

extern "C" int nla_put_64bit(struct sk_buff *skb, int attrtype, int attrlen, const void *data, int padattr)
{
    struct nlattr *nla = nla_reserve_64bit(skb, attrtype, attrlen, padattr);
    if (!nla)
        return -EMSGSIZE;
    memcpy(nla_data(nla), data, (size_t)attrlen);
    return 0;
}

extern "C" int nla_put_u8(struct sk_buff *skb, int attrtype, u8 value) { return nla_put(skb, attrtype, 1, &value); }
extern "C" int nla_put_u32(struct sk_buff *skb, int attrtype, u32 value) { return nla_put(skb, attrtype, 4, &value); }
extern "C" int nla_put_s32(struct sk_buff *skb, int attrtype, s32 value) { return nla_put(skb, attrtype, 4, &value); }
extern "C" int nla_put_string(struct sk_buff *skb, int attrtype, const char *str)
{
    return nla_put(skb, attrtype, (int)strlen(str) + 1, str);
}

extern "C" struct nlattr *nla_nest_start_noflag(struct sk_buff *skb, int attrtype)
{
    auto *start = reinterpret_cast<struct nlattr *>(skb_tail_pointer(skb));
    if (nla_put(skb, attrtype, 0, nullptr) < 0)
        return nullptr;
    return start;
}

extern "C" int nla_nest_end(struct sk_buff *skb, struct nlattr *start)
{
    start->nla_len = (u16)(skb_tail_pointer(skb) - (unsigned char *)start);
    return (int)skb->len;
}

extern "C" void nla_nest_cancel(struct sk_buff *skb, struct nlattr *start)
{
    if (start)
        skb_trim(skb, (unsigned int)((unsigned char *)start - skb->data));
}

extern "C" size_t nla_strlcpy(char *dst, const struct nlattr *nla, size_t dstsize)
{
    size_t srclen = (size_t)nla_len(nla);
    const char *src = static_cast<const char *>(nla_data(nla));
    if (srclen > 0 && src[srclen - 1] == '\0')
        srclen--;
    if (dstsize > 0) {
        size_t len = srclen >= dstsize ? dstsize - 1 : srclen;
        memset(dst, 0, dstsize);
        memcpy(dst, src, len);
    }
    return srclen;
}

extern "C" int nla_parse_deprecated(struct nlattr **tb, int maxtype, const struct nlattr *head, int len,
                                    const struct nla_policy *policy, struct netlink_ext_ack *extack)
{
    memset(tb, 0, sizeof(struct nlattr *) * (size_t)(maxtype + 1));
    const struct nlattr *nla;
    int rem;
    nla_for_each_attr(nla, head, len, rem) {
        int type = nla_type(nla);
        if (type == 0 || type > maxtype)
            continue;
        if (policy) {
            int err = validate_nla(nla, maxtype, policy, extack);
            if (err < 0)
                return err;
        }
        tb[type] = const_cast<struct nlattr *>(nla);
    }
    if (rem > 0) {
        char comm[TASK_COMM_LEN];
        pr_warn("netlink: %d bytes leftover after parsing attributes in process `%s'.\n", rem,
                get_task_comm(comm, get_current()));
        NL_SET_ERR_MSG(extack, "bytes leftover after parsing attributes");
    }
    return 0;
}

extern "C" int nlmsg_parse_deprecated(const struct nlmsghdr *nlh, int hdrlen, struct nlattr **tb, int maxtype,
                                      const struct nla_policy *policy, struct netlink_ext_ack *extack)
{
    if (nlh->nlmsg_len < (u32)nlmsg_msg_size(hdrlen)) {
        NL_SET_ERR_MSG(extack, "Invalid header length");
        return -EINVAL;
    }
    return nla_parse_deprecated(tb, maxtype, nlmsg_attrdata(nlh, hdrlen), nlmsg_attrlen(nlh, hdrlen),
                                policy, extack);
}

EXPORT_SYMBOL(nlmsg_new);
EXPORT_SYMBOL(nlmsg_put);
EXPORT_SYMBOL(nla_reserve);
EXPORT_SYMBOL(nla_reserve_64bit);
EXPORT_SYMBOL(nla_put);
EXPORT_SYMBOL(nla_put_64bit);
EXPORT_SYMBOL(nla_strlcpy);
