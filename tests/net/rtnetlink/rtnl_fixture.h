// Test helpers for link messages: a listening socket, requests, parsed attributes and a test
// device with its own statistics and L2-MTU operation.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/core/rtnetlink.h"
#include "platform/net/etherdevice.h"
#include "platform/net/rtnetlink.h"

using Msg = std::vector<u8>;

struct Attr {
    u16 type;
    std::vector<u8> data;
    size_t offset; // of the attribute header from the message start
};

// Statistics the test device reports through ndo_get_stats64.
extern struct rtnl_link_stats64 test_stats;

// Registers the link handlers, the listener and the dummy kind.
void rtnl_test_init();
// An Ethernet test device (min 68, max 1500) in `net`, registered, optionally up.
// A registered test device (ifindex 0: the namespace's next free index).
struct net_device *make_test_dev(const char *name, struct net *net = &init_net, bool up = false, int ifindex = 0);
// All messages queued on the socket, split at message boundaries.
std::vector<Msg> drain(struct netlink_sock *nlk);
// The attributes after a payload header of `hdrlen` bytes.
std::vector<Attr> attrs_of(const Msg &m, size_t hdrlen = sizeof(struct ifinfomsg));
const Attr *find_attr(const std::vector<Attr> &attrs, u16 type);

// A request: header, payload header, then attributes appended with add().
struct Request {
    std::vector<u8> buf;
    Request(u16 type, u16 flags, const void *hdr, size_t hdrlen, u32 seq = 1);
    Request &add(u16 type, const void *data, size_t len);
    Request &add_u32(u16 type, u32 v) { return add(type, &v, 4); }
    Request &add_str(u16 type, const char *s) { return add(type, s, strlen(s) + 1); }
    const u8 *data() { finish(); return buf.data(); }
    size_t size() const { return buf.size(); }
    void finish();
};

// Sends the request and returns every reply; *err gets the error of an NLMSG_ERROR reply.
std::vector<Msg> transact(struct netlink_sock *nlk, Request &req, int *err = nullptr);

template <typename T> T get_at(const Msg &m, size_t off)
{
    T v;
    memcpy(&v, m.data() + off, sizeof(T));
    return v;
}
