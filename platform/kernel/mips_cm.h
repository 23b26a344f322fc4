// The platform's Coherence Manager, Cluster Power Controller and CPS SMP accessors. They reach the
// GCR block through the bus and also record every call, so tests see what board code told them.
#pragma once

#include "platform/kernel/types.h"

#define MIPS_CM_GCR_DEFAULT_BASE 0x1fbf8000u
#define GCR_CONFIG 0x00u
#define GCR_CONFIG_NUMIOCU_SHIFT 8
#define GCR_CONFIG_NUMIOCU_MASK 0xf00u
#define GCR_REG0_BASE 0x90u
#define GCR_REG0_MASK 0x98u
#define GCR_REGn_BASE(n) (GCR_REG0_BASE + 0x10u * (n))
#define GCR_REGn_MASK(n) (GCR_REG0_MASK + 0x10u * (n))

enum kx_cps_event_kind : u8 {
    KX_CPS_CM_PROBE = 1,
    KX_CPS_GCR_WRITE,  // a 32-bit write to GCR offset `reg`
    KX_CPS_GCR_WRITE64, // a 64-bit write (64-bit CM)
    KX_CPS_WMB,
    KX_CPS_CPC_PROBE,
    KX_CPS_SMP_REGISTER,
};

struct kx_cps_event {
    u8 kind;
    u32 reg;
    u64 value;
};

extern "C" {
// Physical base of the GCR block once probed (0 before), and whether the CM is a 64-bit one.
extern phys_addr_t mips_gcr_phys;
extern bool mips_cm_is64;
extern bool mips_cpc_present_flag;

// Finds the GCR block and resets the address regions 0-3 (base and mask 0); 0 or -ENODEV.
int mips_cm_probe(void);
bool mips_cm_present(void);
void write_gcr_reg3_base(ulong32 value);
void write_gcr_reg3_mask(ulong32 value);
// Region 1 (PCI coherence); the readers give the low 32 bits.
void write_gcr_reg1_base(ulong32 value);
void write_gcr_reg1_mask(ulong32 value);
ulong32 read_gcr_reg1_base(void);
ulong32 read_gcr_reg1_mask(void);
// I/O coherence units of a cluster (only cluster 0 here); 0 without a CM.
unsigned int mips_cm_numiocu(unsigned int cluster);
int mips_cpc_probe(void);
// Registers the CPS SMP operations: 0, or -ENODEV without a CM.
int register_cps_smp_ops(void);
}

int kx_cps_events(const kx_cps_event **out);
void kx_cps_reset();
// Make the next probe see a 64-bit CM, or none at all (tests).
void kx_cps_set_cm(bool present, bool is64);
