// Netlink and ioctl records through the paths of the `ip` command, on a freshly booted default
// board with the switch module loaded.
// Input: a selector byte; when odd, an ioctl (the next byte picks the request, the rest fills
// the interface request), else the rest is a run of route netlink messages.
#include "fuzz/fuzz_target.h"

#include <cstring>

#include "net/core/dev_ioctl.h"
#include "platform/net/net_namespace.h"
#include "platform/net/netlink.h"

namespace {

const unsigned int kRequests[] = {
    SIOCGIFNAME,  SIOCGIFFLAGS,  SIOCSIFFLAGS,   SIOCGIFMETRIC,  SIOCSIFMETRIC,
    SIOCGIFMTU,   SIOCSIFMTU,    SIOCGIFHWADDR,  SIOCGIFINDEX,   SIOCGIFTXQLEN,
    SIOCSIFTXQLEN, SIOCSIFL2MTU, SIOCSIFMPLSMTU, SIOCSIFFPCONF,  SIOCGIFFPCONF,
};

} // namespace

KX_FUZZ_FRESH_TARGET(netlink)
{
    if (size < 1)
        return;
    kx_fuzz_boot();
    kx_fuzz_switch_load();
    if (data[0] & 1) {
        if (size < 2)
            return;
        struct ifreq ifr;
        memset(&ifr, 0, sizeof(ifr));
        memcpy(&ifr, data + 2, size - 2 < sizeof(ifr) ? size - 2 : sizeof(ifr));
        ifr.ifr_name[IFNAMSIZ - 1] = 0;
        bool copyout;
        dev_ioctl(&init_net, kRequests[data[1] % ARRAY_SIZE(kRequests)], &ifr, &copyout);
        return;
    }
    struct netlink_sock *nl = kx_netlink_open(&init_net, NETLINK_ROUTE, 0);
    if (!nl)
        return;
    if (kx_netlink_send(nl, data + 1, size - 1) >= 0) {
        static u8 buf[16384];
        for (int i = 0; i < 64 && kx_netlink_recv(nl, buf, sizeof(buf)) >= 0; i++)
            ;
    }
    kx_netlink_close(nl);
}
