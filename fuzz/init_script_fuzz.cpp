// Lines of the first program's script, run on the booted default board.
#include "fuzz/fuzz_target.h"

#include "platform/boot/init_program.h"
#include "platform/kernel/fs/vfs_api.h"

KX_FUZZ_TARGET(init_script)
{
    kx_fuzz_boot();
    kx_vfs_write_file("/fuzz_init", data, size);
    kx_run_init_script("/fuzz_init");
}
