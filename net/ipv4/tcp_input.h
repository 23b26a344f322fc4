// The SYN-flood decision of a listening TCP socket whose request queue is full.
#pragma once

#include "platform/net/sock.h"

extern "C" {
// Whether to answer with a SYN cookie (the namespace's tcp_syncookies is set); warns once per
// listening queue, on the console and in the system event log, unless cookies are forced on.
bool tcp_syn_flood_action(const struct sock *sk, const char *proto);
}
