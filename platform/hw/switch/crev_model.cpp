// Wrong chip-revision answers of the switch model.
#include "platform/hw/switch/crev_model.h"

namespace {

// Replaces the value of chip revision reads for a set number of them. Arming fills a static slot
// keyed by model pointer and installs the hook, which counts each read and uses up `left`.
struct crev_fault {
    kx_switch_model *m;
    u32 left;
    u32 wrong;
    u32 reads;
};

crev_fault faults[4];

crev_fault *fault_of(const kx_switch_model *m)
{
    for (crev_fault &f : faults)
        if (f.m == m)
            return &f;
    return nullptr;
}

u32 crev_read(kx_regfile *rf, u32, u32 value)
{
    crev_fault *f = fault_of((kx_switch_model *)rf->ctx);
    if (!f)
        return value;
    f->reads++;
    if (!f->left)
        return value;
    if (f->left != KX_CREV_FOREVER)
        f->left--;
    return f->wrong;
}

} // namespace

void kx_switch_crev_fail(kx_switch_model *m, u32 reads, u32 wrong)
{
    // Arming again reuses the model's slot and restarts its read count; a null `m` marks a free
    // slot.
    crev_fault *f = fault_of(m);
    if (!f)
        f = fault_of(nullptr);
    if (!f)
        return;
    *f = crev_fault{m, reads, wrong, 0};
    kx_regfile_on_read(&m->regs, KX_SWITCH_CREV, crev_read);
}

u32 kx_switch_crev_reads(const kx_switch_model *m)
{
    const crev_fault *f = fault_of(m);
    return f ? f->reads : 0;
}
