// One network namespace's connection-tracking state: the entry counts, the event callback and the
// sysctl tables of its copy.
#pragma once

#include "platform/kernel/atomic.h"

struct ctl_table_header;
struct nf_ct_event_notifier;

struct netns_ct {
    atomic_t count;
    // The board kernel's second count: the entries whose original tuple is IPv6.
    atomic_t ct_count6;
    struct ctl_table_header *sysctl_header;
    struct ctl_table_header *sysctl_root_header; // net/nf_conntrack_max (initial namespace only)
    struct nf_ct_event_notifier *nf_conntrack_event_cb;
    int sysctl_checksum;
    int sysctl_log_invalid;
    int sysctl_acct;
    int sysctl_auto_assign_helper;
    int sysctl_events;
    int sysctl_tstamp;
};
