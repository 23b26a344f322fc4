// The first program's "ip link add NAME type KIND" and "ip link del NAME": one RTM_NEWLINK with
// the kind nested in IFLA_LINKINFO, or one RTM_DELLINK, with the kernel's acknowledgement read.
#include "platform/net/ip_link_add.h"

#include <cstdio>
#include <cstring>

#include "platform/kernel/errno.h"
#include "platform/net/netdevice.h"
#include "platform/net/netlink.h"
#include "platform/net/rtnetlink.h"
#include "platform/net/rtnetlink_link.h"

namespace {

struct request {
    struct nlmsghdr nlh;
    struct ifinfomsg ifm;
    u8 attrs[128];
};

struct nlattr *put(struct request *req, int type, const void *data, size_t len)
{
    auto *nla = reinterpret_cast<struct nlattr *>(reinterpret_cast<u8 *>(req) + NLMSG_ALIGN(req->nlh.nlmsg_len));
    nla->nla_type = (u16)type;
    nla->nla_len = (u16)(NLA_HDRLEN + len);
    if (len)
        memcpy(nla_data(nla), data, len);
    req->nlh.nlmsg_len = NLMSG_ALIGN(req->nlh.nlmsg_len) + NLA_ALIGN(nla->nla_len);
    return nla;
}

// The acknowledgement's error (0 for success).
int talk(const struct request *req)
{
    struct netlink_sock *nl = kx_netlink_open(&init_net, NETLINK_ROUTE, 0);
    if (!nl)
        return -ENOMEM;
    int err = kx_netlink_send(nl, req, req->nlh.nlmsg_len);
    static u8 buf[4096];
    while (err >= 0) {
        int n = kx_netlink_recv(nl, buf, sizeof(buf));
        if (n < 0) {
            err = n == -EAGAIN ? 0 : n;
            break;
        }
        if (n > (int)sizeof(buf))
            n = (int)sizeof(buf);
        auto *nlh = reinterpret_cast<struct nlmsghdr *>(buf);
        if (n >= (int)NLMSG_HDRLEN && nlh->nlmsg_type == NLMSG_ERROR) {
            err = static_cast<struct nlmsgerr *>(nlmsg_data(nlh))->error;
            break;
        }
    }
    kx_netlink_close(nl);
    return err;
}

} // namespace

extern "C" int kx_ip_link_add_del(int argc, char **argv, void (*out)(const char *text))
{
    bool add = argc == 6 && !strcmp(argv[2], "add") && !strcmp(argv[4], "type");
    bool del = argc == 4 && !strcmp(argv[2], "del");
    if ((!add && !del) || strlen(argv[3]) >= IFNAMSIZ || (add && strlen(argv[5]) >= 32)) {
        out("Usage: ip link add NAME type KIND | ip link del NAME\n");
        return 1;
    }
    struct request req;
    memset(&req, 0, sizeof(req));
    req.nlh.nlmsg_len = NLMSG_LENGTH(sizeof(struct ifinfomsg));
    req.nlh.nlmsg_type = add ? RTM_NEWLINK : RTM_DELLINK;
    req.nlh.nlmsg_flags = (u16)(NLM_F_REQUEST | NLM_F_ACK | (add ? NLM_F_CREATE | NLM_F_EXCL : 0));
    req.nlh.nlmsg_seq = 1;
    put(&req, IFLA_IFNAME, argv[3], strlen(argv[3]) + 1);
    if (add) {
        struct nlattr *info = put(&req, IFLA_LINKINFO, nullptr, 0);
        put(&req, IFLA_INFO_KIND, argv[5], strlen(argv[5]) + 1);
        info->nla_len = (u16)(reinterpret_cast<u8 *>(&req) + req.nlh.nlmsg_len - reinterpret_cast<u8 *>(info));
    }
    int err = talk(&req);
    if (err) {
        char line[64];
        snprintf(line, sizeof(line), "ip: error %d\n", err);
        out(line);
        return 1;
    }
    return 0;
}
