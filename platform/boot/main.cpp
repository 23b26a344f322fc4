// The kernel program: the boot loader's hand-off and the platform's start-up order.
#include <cstdio>

#include "platform/boot/start.h"

int main(int argc, char **argv)
{
    return kx_boot_main(argc, argv);
}
