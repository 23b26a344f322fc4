// The boot loader's hard-config block in the boot flash and the hardware option word. Every read
// stays inside the 128 KiB boot-flash window: a pointer pair or record that leads outside it
// ends the walk.
#include <cstring>

#include "board/machine.h"
#include "platform/kernel/io.h"
#include "platform/kernel/printk.h"

extern "C" {
void __iomem *booter_flash_window;
}

namespace {

constexpr u32 kHardMagic = 0x64726148; // "Hard"

bool window_at_1f000000()
{
    static const int types[] = {37, 38, 55, 57, 59, 64, 65, 72, 73, 79, 80, 83, 84, 86,
                                87, 93, 105, 106, 107, 109, 110, 111, 112, 113, 115, 118, 119, 120};
    if (board_hw_options & HW_OPT_BOOTFLASH_1F000000)
        return true;
    for (int t : types)
        if (mips_machtype == t)
            return true;
    return false;
}

bool inside_window(u64 offset, u64 len) { return offset + len <= BOOTER_FLASH_WINDOW_SIZE; }

} // namespace

extern "C" void booter_flash_read(void *dst, int len, u32 offset)
{
    if (len <= 0 || !inside_window(offset, (u64)len))
        return;
    if (!booter_flash_window)
        booter_flash_window = ioremap_nocache(window_at_1f000000() ? 0x1f000000 : 0x1fc00000,
                                              BOOTER_FLASH_WINDOW_SIZE);
    memcpy_fromio(dst, (const u8 __iomem *)booter_flash_window + offset, len);
}

extern "C" u32 booter_read_u32(u32 *cursor)
{
    u32 v = 0;
    booter_flash_read(&v, 4, *cursor);
    *cursor += 4;
    return v;
}

extern "C" int read_booter_cfg(int tag, void *buf, int len)
{
    u32 cursor;
    switch (mips_machgroup) {
    case 4:
    case 7:
        cursor = 36;
        break;
    case 9:
        cursor = 20;
        break;
    default:
        printk("read_booter_cfg not implemented for this hardware");
        return -1;
    }
    u32 hcfg_offset = booter_read_u32(&cursor);
    u32 hcfg_size = booter_read_u32(&cursor);
    printk("hcfg_offset=%08x\n", hcfg_offset);
    printk("hcfg_size=%08x\n", hcfg_size);

    // The block must lie inside the window; the sum is taken wide so that a wrapping pair counts
    // as leading outside.
    u64 end = (u64)hcfg_offset + hcfg_size;
    if (!inside_window(hcfg_offset, 4) || end > BOOTER_FLASH_WINDOW_SIZE)
        return 0;
    cursor = hcfg_offset;
    if (booter_read_u32(&cursor) != kHardMagic)
        return 0;
    while (cursor < end) {
        if (!inside_window(cursor, 4))
            return 0;
        u32 hdr = booter_read_u32(&cursor);
        u32 rtag = hdr & 0xffff, rlen = hdr >> 16;
        if (rlen == 0 || rlen > hcfg_size || rtag == 0 || !inside_window(cursor, rlen))
            return 0;
        if ((int)rtag == tag) {
            u32 n = len < 0 ? 0 : ((u32)len < rlen ? (u32)len : rlen);
            booter_flash_read(buf, (int)n, cursor);
            return (int)n;
        }
        cursor += rlen;
    }
    return 0;
}

extern "C" u32 get_hw_options(void)
{
    if (!board_hw_options)
        read_booter_cfg(BOOTER_CFG_HW_OPTIONS, &board_hw_options, 4);
    return board_hw_options;
}
