// The kernel program: the boot loader's hand-off and the platform's start-up order.
#include <cstdio>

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
    return kx_boot_main(a->argc, a->argv);
}

} // namespace

int main(int argc, char **argv)
{
    // The boot runs on a stack in board memory, where the kernel's stack traces can read it.
    boot_args a = {argc, argv};
    return kx_run_on_board_stack(boot, &a);
}
