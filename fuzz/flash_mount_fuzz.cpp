// Flash images given to a mount, in every format, with mount options. Input: a format byte, the
// options up to a NUL, then the image's first pages (data and spare bytes of each page in turn,
// as the chip stores them); the rest of the chip is erased.
#include "fuzz/fuzz_target.h"

#include <cstring>

#include "fuzz/flash_walk.h"
#include "platform/hw/flash/flash_chip.h"

KX_FUZZ_TARGET(flash_mount)
{
    if (size < 2)
        return;
    kx_fuzz_flash_setup("/fuzzmnt");
    const u8 format = data[0] % 5;
    const u8 *nul = (const u8 *)memchr(data + 1, 0, size - 1 < 128 ? size - 1 : 128);
    if (!nul)
        return;
    char opts[128];
    memcpy(opts, data + 1, (size_t)(nul - data - 1));
    opts[nul - data - 1] = 0;
    const u8 *image = nul + 1;
    size_t image_len = size - (size_t)(image - data);

    flash_geometry g;
    const char *type = "yaffs2";
    switch (format) {
    case 0: g = flash_geo_nand_2k(2); break;       // spare-area tags under Hamming
    case 1: g = flash_geo_mlc_4k(8); break;        // BCH on the MLC geometry
    case 2:                                        // inband tags: too few free spare bytes
        g = flash_geo_nand_2k(2);
        g.oob_free[0] = {2, 20};
        break;
    case 3: g = flash_geo_nand_512(1); type = "yaffs"; break;
    default: g = flash_geo_nor(1, 65536); break;
    }
    struct flash_chip *chip = flash_chip_create(&g);
    if (!chip)
        return;
    const u32 stride = g.page_size + g.oob_size;
    const u32 pages = g.pages_per_block * g.block_count;
    for (u32 p = 0; p < pages && (size_t)p * stride < image_len; p++) {
        size_t n = image_len - (size_t)p * stride;
        memcpy(flash_page_cells(chip, p), image + (size_t)p * stride, n < stride ? n : stride);
    }
    kx_fuzz_flash_exercise(chip, type, opts[0] ? opts : nullptr, "/fuzzmnt");
    flash_chip_destroy(chip);
}
