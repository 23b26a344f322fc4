// Device lifetimes: dummy and VLAN devices, packet sockets bound to them (with rings), bridge
// ports, neighbours with queued packets and the switch module's port devices, created, bound,
// deleted, unloaded and closed in any order, on a freshly booted default board. Input: up to 64
// steps of three bytes, an operation and its two arguments; every step is a line of the first
// program, or the module's load or unload. KX_FUZZ_LINES=1 prints the steps as they run, as a
// script for the first program.
#include "fuzz/fuzz_target.h"

#include <cstdio>
#include <cstdlib>

#include "platform/boot/init_program.h"

namespace {

// The devices a step can name: those the steps make, the switch's ports and the board's own. The
// pools are small, so that steps meet the same device often.
const char *const kDevices[] = {"d0", "d1", "v0", "lan1", "lan2", "eth0"};
const char *const kDummies[] = {"d0", "d1"};
const char *const kVlans[] = {"v0", "d1"};
const char *const kPorts[] = {"lan1", "lan2", "lan5"};
const char *const kStates[] = {"", " nud reachable", " nud stale", " nud permanent"};
const char *const kReaders[] = {"cat /proc/net/dev", "ls /sys/class/net", "cat /proc/net/arp",
                                "ip neigh show", "ip link show", "cat /proc/pktweave"};

template <size_t N> const char *pick(const char *const (&names)[N], u8 b) { return names[b % N]; }

// The line of one step (empty for a step that is not a line).
void step_line(u8 op, u8 a, u8 b, char *line, size_t len)
{
    const char *dev = pick(kDevices, a);
    switch (op % 16) {
    case 0:
        snprintf(line, len, "ip link add %s type dummy", pick(kDummies, a));
        break;
    case 1:
        snprintf(line, len, "ip link add link %s name %s type vlan id %d%s", dev, pick(kVlans, b),
                 b % 4 + 1, a & 0x80 ? " extra_stats on" : "");
        break;
    case 2:
        snprintf(line, len, "ip link del %s", dev);
        break;
    case 3:
        snprintf(line, len, "ip link set %s %s", dev, b & 1 ? "up" : "down");
        break;
    case 4:
        snprintf(line, len, "packet ring %s", b & 7 ? dev : "any");
        break;
    case 5:
        snprintf(line, len, "packet chain %s %s", dev, pick(kDevices, b));
        break;
    case 6:
        snprintf(line, len, "packet %s", b & 3 ? "close" : "show");
        break;
    case 7:
        snprintf(line, len, "ip neigh add 192.168.1.%d lladdr 02:11:22:33:44:%02x dev %s%s",
                 b % 8 + 1, b, dev, pick(kStates, a >> 4));
        break;
    case 8:
        snprintf(line, len, "ip neigh send 192.168.1.%d dev %s count %d", b % 8 + 1, dev,
                 (a >> 4) % 4 + 1);
        break;
    case 9:
        if (b & 1)
            snprintf(line, len, "ip neigh del 192.168.1.%d dev %s", b / 2 % 8 + 1, dev);
        else
            snprintf(line, len, "ip neigh flush dev %s", dev);
        break;
    case 10:
        snprintf(line, len, "sleep %d", b % 3 + 1);
        break;
    case 11:
        if (b & 1)
            snprintf(line, len, "frame give %s %d", pick(kPorts, a), 60 + b);
        else
            snprintf(line, len, "frame send %s %d", dev, 60 + b);
        break;
    case 12:
        snprintf(line, len, "pktweave %s", b & 1 ? "load" : "unload");
        break;
    case 13:
        snprintf(line, len, "ip link set %s name %s", dev, pick(kDevices, b));
        break;
    case 14:
        snprintf(line, len, "%s", pick(kReaders, b));
        break;
    default: // 15: the switch module
        line[0] = 0;
        break;
    }
}

} // namespace

KX_FUZZ_FRESH_TARGET(lifetime)
{
    kx_fuzz_boot();
    kx_fuzz_switch_load();
    const bool show = getenv("KX_FUZZ_LINES");
    char line[128];
    for (size_t i = 0; i + 3 <= size && i < 64 * 3; i += 3) {
        step_line(data[i], data[i + 1], data[i + 2], line, sizeof(line));
        bool load = data[i + 2] & 1;
        if (show)
            fprintf(stderr, "%s\n", line[0] ? line : load ? "# switch module: load" : "# switch module: unload");
        if (line[0])
            kx_run_init_line(line);
        else if (load)
            kx_fuzz_switch_load();
        else
            kx_fuzz_switch_unload();
    }
}
