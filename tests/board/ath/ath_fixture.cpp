// Boots of the AR7240-family machine groups for the tests.
#include "tests/board/ath/ath_test_util.h"

#include <string>

#include "board/machine.h"
#include "platform/boot/bootloader.h"
#include "platform/boot/start.h"
#include "platform/kernel/setup.h"

namespace {

// The identity hook takes no arguments, so ath_boot parks its parameters in these two variables
// before start_kernel calls back into ath_identity.
AthBoard booted;
void (*set_models)();

void ath_identity()
{
    kx_ath_hw_init(booted.group, booted.revid);
    // Runs after kx_ath_hw_init, so the callback can change registers of models that already
    // exist.
    if (set_models)
        set_models();
    mips_machgroup = booted.group;
    mips_machtype = booted.machtype;
}

} // namespace

void ath_boot(const AthBoard &board, std::initializer_list<const char *> args, unsigned int hz,
              void (*models)())
{
    booted = board;
    set_models = models;
    // The argument vector keeps just the c_str() pointer. Being static, the text outlives this
    // call, until the next boot overwrites it.
    static std::string hz_arg;
    hz_arg = "HZ=" + std::to_string(hz);
    std::vector<const char *> v{hz_arg.c_str()};
    v.insert(v.end(), args.begin(), args.end());
    kx_bootloader_set_args((int)v.size(), v.data());
    kx_boot_identity_hook = ath_identity;
    start_kernel();
}

u32 block_offset(const kx_bus_access &a)
{
    const kx_bus_block *b = kx_bus_find(a.addr);
    // An address that belongs to no block comes back whole instead of as an offset.
    return b ? a.addr - b->base : a.addr;
}

std::vector<std::pair<u32, u32>> block_writes(const char *block)
{
    std::vector<std::pair<u32, u32>> out;
    for (const kx_bus_access &a : kx_bus_log_select(block, KX_BUS_WRITE))
        out.push_back({block_offset(a), a.value});
    return out;
}
