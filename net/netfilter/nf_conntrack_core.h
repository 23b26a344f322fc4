// The board kernel's additions to connection tracking: the destroy hooks of outside modules, the
// address change of tracked connections and the early drop's rotating cursor.
#pragma once

#include "platform/net/netfilter/nf_conntrack.h"

extern "C" {
// Set by outside modules; called first, connlimit then appmark, by the destructor of every
// connection (templates too). The kernel never sets them.
extern void (*connlimit_destroy_conntrack)(struct nf_conn *ct);
extern void (*appmark_destroy_conntrack)(struct nf_conn *ct);
// The next bucket the early drop looks at (modulo the table size), shared by every namespace.
extern unsigned int early_drop_cursor;

// Moves every tracked tuple whose IPv4 source address (network order) is `oldip` to `newip`,
// reporting a destroy and a new event for each. A zero address only logs.
void nf_conntrack_change_ip(__be32 oldip, __be32 newip);
// Sets up the table and registers the per-namespace set-up (an initcall; tests call it).
int nf_conntrack_standalone_init(void);
}
