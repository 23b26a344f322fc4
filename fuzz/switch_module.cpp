// The switch-chip module in the fuzz programs: its code is linked in (the host build cannot run
// the module object's MIPS code), and its entry and exit run as insmod and rmmod run them.
#include "fuzz/fuzz_target.h"

extern "C" {
int init_module(void);
void cleanup_module(void);
}

namespace {
bool loaded;
} // namespace

void kx_fuzz_switch_load()
{
    if (!loaded && init_module() == 0)
        loaded = true;
}

void kx_fuzz_switch_unload()
{
    if (loaded)
        cleanup_module();
    loaded = false;
}

bool kx_fuzz_switch_loaded() { return loaded; }
