// Lines of the first program's script, run on a freshly booted default board with the switch
// module loaded.
#include "fuzz/fuzz_target.h"

#include "platform/boot/init_program.h"
#include "platform/kernel/fs/vfs_api.h"

KX_FUZZ_FRESH_TARGET(init_script)
{
    kx_fuzz_boot();
    kx_fuzz_switch_load();
    kx_vfs_write_file("/fuzz_init", data, size);
    kx_run_init_script("/fuzz_init");
}
