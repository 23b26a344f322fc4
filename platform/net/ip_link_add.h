// The first program's "ip link add" (a kind that routing netlink makes, or a VLAN device over a
// device) and "ip link del NAME".
#pragma once

extern "C" {
// argv is the whole "ip link add|del ..." command: 0 when done, 1 after a printed error or usage.
int kx_ip_link_add_del(int argc, char **argv, void (*out)(const char *text));
}
