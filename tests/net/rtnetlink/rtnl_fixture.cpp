// Test helpers for link messages.
#include "tests/net/rtnetlink/rtnl_fixture.h"

#include "platform/net/netdevice.h"

// Builds link requests byte by byte, sends them over a netlink socket and cuts the queued replies
// back into messages and attributes. A Request grows through add(), and data() stamps the total
// length just before transact() sends it and drains the socket. Devices made here share one
// operations table and the global test_stats block, so a change to that block shows on each of
// them.
extern "C" int dummy_init_module(void);

struct rtnl_link_stats64 test_stats;

namespace {

void test_get_stats64(struct net_device *, struct rtnl_link_stats64 *s) { *s = test_stats; }

int test_change_l2mtu(struct net_device *dev, int l2mtu)
{
    dev->l2mtu = (u32)l2mtu;
    return 0;
}

const struct net_device_ops test_ops = {
    .ndo_change_l2mtu = test_change_l2mtu,
    .ndo_get_stats64 = test_get_stats64,
};

} // namespace

void rtnl_test_init()
{
    // A failed assertion returns from this function only: the dummy kind stays unregistered and
    // the calling test carries on.
    ASSERT_EQ(rtnetlink_init(), 0);
    dummy_init_module();
}

struct net_device *make_test_dev(const char *name, struct net *net, bool up, int ifindex)
{
    struct net_device *dev = alloc_etherdev(0);
    EXPECT_NE(dev, nullptr);
    dev->ifindex = ifindex;
    memset(dev->name, 0, IFNAMSIZ);
    // The field is zeroed and at most IFNAMSIZ - 1 bytes are copied, so a longer name is cut but
    // still null-terminated.
    memcpy(dev->name, name, strnlen(name, IFNAMSIZ - 1));
    dev->netdev_ops = &test_ops;
    dev->needs_free_netdev = true;
    dev_net_set(dev, net);
    const u8 mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    memcpy(dev->dev_addr, mac, 6);
    // Registering and opening a device both require the RTNL lock.
    rtnl_lock();
    EXPECT_EQ(register_netdevice(dev), 0);
    if (up) {
        EXPECT_EQ(dev_open(dev, nullptr), 0);
    }
    rtnl_unlock();
    return dev;
}

std::vector<Msg> drain(struct netlink_sock *nlk)
{
    std::vector<Msg> out;
    static u8 buf[65536];
    for (;;) {
        int n = kx_netlink_recv(nlk, buf, sizeof(buf));
        if (n < 0)
            break;
        for (int off = 0; off + NLMSG_HDRLEN <= n;) {
            struct nlmsghdr h;
            memcpy(&h, buf + off, sizeof(h));
            // A length below the header size would stall the loop, and one past n would read stale
            // bytes; either ends this datagram.
            if (h.nlmsg_len < (u32)NLMSG_HDRLEN || off + (int)h.nlmsg_len > n)
                break;
            out.emplace_back(buf + off, buf + off + h.nlmsg_len);
            off += (int)NLMSG_ALIGN(h.nlmsg_len);
        }
    }
    return out;
}

std::vector<Attr> attrs_of(const Msg &m, size_t hdrlen)
{
    std::vector<Attr> out;
    size_t off = NLMSG_HDRLEN + NLMSG_ALIGN(hdrlen);
    while (off + 4 <= m.size()) {
        u16 len = get_at<u16>(m, off), type = get_at<u16>(m, off + 2);
        // The length counts the 4-byte header but not the padding: one byte of data gives len 5,
        // and the next attribute starts 8 bytes on.
        if (len < 4 || off + len > m.size())
            break;
        out.push_back({type, std::vector<u8>(m.begin() + (long)off + 4, m.begin() + (long)off + len), off});
        off += NLA_ALIGN(len);
    }
    return out;
}

// The first match wins, and the pointer is valid only as long as the vector is unchanged.
const Attr *find_attr(const std::vector<Attr> &attrs, u16 type)
{
    for (const Attr &a : attrs)
        if (a.type == type)
            return &a;
    return nullptr;
}

Request::Request(u16 type, u16 flags, const void *hdr, size_t hdrlen, u32 seq)
{
    struct nlmsghdr h = {0, type, (u16)(flags | NLM_F_REQUEST), seq, 0};
    // Sized once and filled by copies: vector inserts trip a false bounds warning on mips.
    buf.assign(NLMSG_ALIGN(sizeof(h) + hdrlen), 0);
    memcpy(buf.data(), &h, sizeof(h));
    if (hdrlen)
        memcpy(buf.data() + sizeof(h), hdr, hdrlen);
}

Request &Request::add(u16 type, const void *data, size_t len)
{
    // For the 5 bytes of "eth0" with its null, alen is 9 while the buffer grows by 12,
    // zero-padded.
    u16 alen = (u16)(4 + len);
    size_t off = buf.size();
    buf.resize(off + NLA_ALIGN(4 + len), 0);
    memcpy(buf.data() + off, &alen, 2);
    memcpy(buf.data() + off + 2, &type, 2);
    if (len)
        memcpy(buf.data() + off + 4, data, len);
    return *this;
}

void Request::finish()
{
    u32 len = (u32)buf.size();
    memcpy(buf.data(), &len, 4);
}

std::vector<Msg> transact(struct netlink_sock *nlk, Request &req, int *err)
{
    EXPECT_EQ(kx_netlink_send(nlk, req.data(), req.size()), (int)req.size());
    std::vector<Msg> replies = drain(nlk);
    // With several NLMSG_ERROR replies the last one counts; without one, *err stays 0.
    if (err) {
        *err = 0;
        for (const Msg &m : replies)
            if (get_at<u16>(m, 4) == NLMSG_ERROR)
                *err = get_at<int>(m, 16);
    }
    return replies;
}
