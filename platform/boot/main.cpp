// The kernel program: the boot loader's hand-off and the platform's start-up order.
#include <cstdio>

#include "platform/boot/init_program.h"
#include "platform/boot/start.h"
#include "platform/kernel/kstack.h"

namespace {

struct boot_args {
    int argc;
    char **argv;
};

int boot(void *p)
{
    boot_args *a = (boot_args *)p;
    int rc = kx_boot_main(a->argc, a->argv);
    // An /init that ended with a failure fails the program, as a shell's script does.
    if (!rc && kx_init_script_status()) {
        fprintf(stderr, "kernel: /init ended with status %d\n", kx_init_script_status());
        rc = 1;
    }
    return rc;
}

} // namespace

int main(int argc, char **argv)
{
    // The boot runs on a stack in board memory, where the kernel's stack traces can read it.
    boot_args a = {argc, argv};
    return kx_run_on_board_stack(boot, &a);
}
