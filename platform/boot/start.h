// The platform's start code: the order in which the kernel comes up.
#pragma once

int kx_boot_main(int argc, char **argv);
