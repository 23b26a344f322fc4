// Device ioctls: the interface request record in the board's layout, the command numbers, and
// the dispatch that sockets hand device commands to.
#pragma once

#include "platform/kernel/types.h"
#include "platform/kernel/uaccess.h"
#include "platform/net/netdevice.h"

#define SIOCGIFNAME 0x8910
#define SIOCGIFFLAGS 0x8913
#define SIOCSIFFLAGS 0x8914
#define SIOCGIFMETRIC 0x891d
#define SIOCSIFMETRIC 0x891e
#define SIOCGIFMTU 0x8921
#define SIOCSIFMTU 0x8922
#define SIOCGIFHWADDR 0x8927
#define SIOCGIFINDEX 0x8933
#define SIOCGIFTXQLEN 0x8942
#define SIOCSIFTXQLEN 0x8943
// The board kernel's commands.
#define SIOCSIFL2MTU 0x894d
#define SIOCSIFMPLSMTU 0x894e
#define SIOCSIFFPCONF 0x899e
#define SIOCGIFFPCONF 0x899f

struct kx_sockaddr {
    u16 sa_family;
    char sa_data[14];
};

struct ifmap {
    ulong32 mem_start;
    ulong32 mem_end;
    unsigned short base_addr;
    unsigned char irq;
    unsigned char dma;
    unsigned char port;
};

// The interface request as the board's 32-bit programs lay it out.
struct ifreq {
    char ifr_name[IFNAMSIZ];
    union {
        struct kx_sockaddr ifru_addr;
        struct kx_sockaddr ifru_hwaddr;
        short ifru_flags;
        int ifru_ivalue;
        int ifru_mtu;
        struct ifmap ifru_map;
        char ifru_slave[IFNAMSIZ];
        char ifru_newname[IFNAMSIZ];
        u32 ifru_data; // a user pointer of the board's width
    } ifr_ifru;
};
#define ifr_flags ifr_ifru.ifru_flags
#define ifr_ifindex ifr_ifru.ifru_ivalue
#define ifr_metric ifr_ifru.ifru_ivalue
#define ifr_mtu ifr_ifru.ifru_mtu
#define ifr_qlen ifr_ifru.ifru_ivalue
#define ifr_hwaddr ifr_ifru.ifru_hwaddr
static_assert(sizeof(struct ifreq) == 32, "the board's interface request is 32 bytes");
static_assert(offsetof(struct ifreq, ifr_ifru) == 16, "");

extern "C" {
// The platform's device ioctl dispatch. *need_copyout says whether the caller copies the record
// back (only on success).
int dev_ioctl(struct net *net, unsigned int cmd, struct ifreq *ifr, bool *need_copyout);
// A socket's device ioctl with the request in user memory: copy in, dispatch, copy back.
int kx_sock_dev_ioctl(struct net *net, unsigned int cmd, void __user *arg);
}
