// The kernel program's checks of the flash images it is given, before and after the drivers run.
#include "platform/boot/image_check.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/hw/spi/mt7621_spi.h"
#include "platform/modules/flash_stub.h"

namespace {

// The value of "--NAME FILE" or "--NAME=FILE" (the last one given), or NULL.
const char *option_value(int argc, char **argv, const char *name)
{
    const char *value = nullptr;
    size_t n = strlen(name);
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--initrd") || !strcmp(argv[i], "--nand") ||
            !strcmp(argv[i], "--nor")) {
            if (!strcmp(argv[i], name) && i + 1 < argc)
                value = argv[i + 1];
            i++;
        } else if (!strncmp(argv[i], name, n) && argv[i][n] == '=') {
            value = argv[i] + n + 1;
        }
    }
    return value;
}

// A blank chip: every byte erased.
const char *create_blank(const char *path)
{
    int fd = open(path, O_RDWR | O_CREAT | O_EXCL, 0644);
    if (fd < 0)
        return "cannot be created";
    static u8 erased[64 * 1024];
    memset(erased, 0xff, sizeof(erased));
    bool ok = true;
    for (u32 off = 0; ok && off < KX_BOARD_NOR_SIZE; off += sizeof(erased))
        ok = pwrite(fd, erased, sizeof(erased), off) == (ssize_t)sizeof(erased);
    ok = close(fd) == 0 && ok;
    if (!ok) {
        unlink(path);
        return "cannot be written";
    }
    return nullptr;
}

const char *nor_problem(const char *path)
{
    struct stat st;
    if (stat(path, &st))
        return errno == ENOENT ? create_blank(path) : "cannot be opened";
    if (!S_ISREG(st.st_mode))
        return "not a regular file";
    // The model reads past a short file as erased and grows it on a write: a file of another
    // size is some other chip's, or a copy cut short.
    static char why[80];
    if ((u64)st.st_size != KX_BOARD_NOR_SIZE) {
        snprintf(why, sizeof(why), "%llu bytes, not the %u of the board's chip",
                 (unsigned long long)st.st_size, KX_BOARD_NOR_SIZE);
        return why;
    }
    int fd = open(path, O_RDWR);
    if (fd < 0)
        return "cannot be opened for reading and writing";
    close(fd);
    return nullptr;
}

} // namespace

bool kx_boot_nor_image_usable(int argc, char **argv)
{
    const char *path = option_value(argc, argv, "--nor");
    if (!path)
        return true;
    if (const char *why = nor_problem(path)) {
        fprintf(stderr, "kernel: refusing the NOR image %s: %s\n", path, why);
        return false;
    }
    return true;
}

bool kx_boot_images_opened(void)
{
    if (!flash_stub_image_failed())
        return true;
    fprintf(stderr, "kernel: stopping: the NAND image could not be opened\n");
    return false;
}
