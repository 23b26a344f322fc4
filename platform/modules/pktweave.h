// Stand-in of the outside packet fast-path module "pktweave", as far as the kernel meets it: it
// exports "vlog_message" (the system event log) and records each event it receives, and while
// loaded it listens to the kernel's change notifications (taps, netfilter hooks, IPsec policies)
// and counts them, shown with the policy-routing key in /proc/pktweave. Loading and unloading go
// through the platform's module records, so the by-name look-up honours its state.
// It also builds the port_next chains of devices (pktweave_chain.cpp). Partial: the module's packet
// paths (receive and transmit hooks, packet types) are not here yet.
#pragma once

#include "net/core/kernel_log.h"
#include "platform/kernel/module.h"
#include "platform/kernel/types.h"

struct net_device;

// Longest event text kept; longer texts are cut to PKTWEAVE_TEXT_MAX - 1 characters.
#define PKTWEAVE_TEXT_MAX 128
// Events kept; older ones are dropped first.
#define PKTWEAVE_EVENTS_MAX 32

struct pktweave_event {
    const struct kernel_log_desc *desc; // the caller's descriptor pointer, as received
    char text[PKTWEAVE_TEXT_MAX];       // the formatted text
    int module_refs;                    // references on the module while the event was handled
    int in_softirq;                     // called with bottom halves disabled or in a softirq
};

// Enters the module: the record on the module list with its exports, in state COMING, then LIVE
// unless `stay_coming`. 0, or the loader's error (-EEXIST when loaded already).
int pktweave_load(bool stay_coming = false);
// Switches the module's state (for a test of a module still initialising or already going).
void pktweave_set_state(enum module_state state);
// Stops and removes the module: -EAGAIN while a reference is held (an event is being handled).
int pktweave_unload(void);
bool pktweave_loaded(void);
struct module *pktweave_module(void);

// Events received since load (or the last clear), oldest first.
unsigned int pktweave_event_count(void);
const struct pktweave_event *pktweave_event(unsigned int index);
void pktweave_events_clear(void);
// The change notifications received since load: calls with +1 and with -1 of each kind.
struct pktweave_fp_record {
    unsigned int ptype_all_up, ptype_all_down;
    unsigned int nf_up, nf_down;
    u8 nf_last_pf; // the family of the last netfilter call
    unsigned int xfrm_up, xfrm_down;
};
const struct pktweave_fp_record *pktweave_fp(void);

// Called inside vlog_message after the event is recorded (for tests); NULL for none.
void pktweave_set_event_hook(void (*hook)(const struct pktweave_event *ev));

// Port chains: sets dev's port_next to `next` (holding it), replacing an earlier link. -EINVAL for
// a device linked to itself or not registered, -ELOOP for a link that would close a cycle. Links
// to and from a device are cut when it is unregistered.
int pktweave_port_link(struct net_device *dev, struct net_device *next);
void pktweave_port_unlink(struct net_device *dev);
