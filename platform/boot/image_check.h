// The board's flash images named on the kernel program's command line ("--nor FILE"; the NAND's
// header is checked by the start code): refused before anything boots when they are not the
// chip's, and missed when a driver could not open one after all.
#pragma once

// False, with the reason on standard error, when the NOR image is not one the board's chip can
// use: a file of another size, or one that cannot be opened for reading and writing. A missing
// file is made here, blank (all erased) and of the chip's size.
bool kx_boot_nor_image_usable(int argc, char **argv);
// After the boot's initcalls: false, with a message, when the NAND's driver could not open the
// image it was given, so that the program stops rather than running without it.
bool kx_boot_images_opened(void);
