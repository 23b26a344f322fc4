// The header of a `--nand` image file: the 128 header bytes, then a little-endian word that sets
// the file's length past the header (sparse; at most 64 MiB). An image that opens is mounted.
#include "fuzz/fuzz_target.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "fuzz/flash_walk.h"
#include "platform/hw/flash/flash_chip.h"

KX_FUZZ_TARGET(nand_header)
{
    if (size < 128)
        return;
    kx_fuzz_flash_setup("/fuzznand");
    static std::string path = "/tmp/kx_fuzz_nand_" + std::to_string(getpid()) + ".img";
    u32 extra = 0;
    if (size >= 132)
        memcpy(&extra, data + 128, 4);
    if (extra & 0x80000000u) {
        // Just long enough for the geometry the header claims, where that is not huge.
        u32 w[5];
        memcpy(w, data + 8, sizeof(w)); // kind, page, spare, pages per block, blocks
        u64 pages = (u64)w[3] * w[4];
        u64 need = pages * ((u64)w[1] + w[2]) + pages + (u64)w[4] * 8;
        extra = need <= (256u << 20) ? (u32)need : 0;
    } else {
        extra %= 64u << 20;
    }
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return;
    bool ok = write(fd, data, 128) == 128 && ftruncate(fd, 128 + (off_t)extra) == 0;
    close(fd);
    if (ok && !flash_image_check(path.c_str())) {
        struct flash_chip *chip = flash_chip_open_file(path.c_str());
        if (chip) {
            kx_fuzz_flash_exercise(chip, "yaffs2", nullptr, "/fuzznand");
            flash_chip_destroy(chip);
        }
    }
    unlink(path.c_str());
}
