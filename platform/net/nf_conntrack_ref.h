// The connection-tracking reference that a packet carries in _nfct: a counted record with the
// packet's tracking state in the three low bits. The tracker behind it lives elsewhere.
#pragma once

#include "platform/kernel/atomic.h"
#include "platform/kernel/types.h"

// Aligned to 8 so that the three state bits fit below the pointer, wherever the record lives.
struct nf_conntrack {
    atomic_t use;
    // Called when the last reference goes (the platform's nf_conntrack_destroy hook).
    void (*destroy)(struct nf_conntrack *nfct);
} __aligned(8);

enum ip_conntrack_info {
    IP_CT_ESTABLISHED = 0,
    IP_CT_RELATED = 1,
    IP_CT_NEW = 2,
    IP_CT_IS_REPLY = 3,
    IP_CT_UNTRACKED = 7,
};

#define NFCT_INFOMASK 7ul
#define NFCT_PTRMASK (~NFCT_INFOMASK)

static inline void nf_conntrack_get(struct nf_conntrack *nfct)
{
    if (nfct)
        atomic_inc(&nfct->use);
}
static inline void nf_conntrack_put(struct nf_conntrack *nfct)
{
    if (nfct && atomic_dec_and_test(&nfct->use) && nfct->destroy)
        nfct->destroy(nfct);
}
