// Boot hand-off of the Kelvara boards: the boot loader's arguments, the machine identity, the
// command line, the appended RAM disk and the board's boot parameters.
#include <cstring>

#include "board/ath.h"
#include "board/machine.h"
#include "platform/kernel/addrspace.h"
#include "platform/kernel/cmdline.h"
#include "platform/kernel/early_console.h"
#include "platform/kernel/export.h"
#include "platform/kernel/io.h"
#include "platform/kernel/kstrtox.h"
#include "platform/kernel/mips_cm.h"
#include "platform/kernel/printk.h"
#include "platform/kernel/setup.h"

extern "C" {
int mips_machgroup;
int mips_machtype;
u32 board_hw_options;
u8 mips_mac_address[6];
void *dorsa_reset_notify;
int board_debug;
int board_uart_enabled = 1;
int board_no_buzzer;
}

EXPORT_SYMBOL(mips_machgroup);
EXPORT_SYMBOL(mips_machtype);
EXPORT_SYMBOL(mips_mac_address);
EXPORT_SYMBOL(dorsa_reset_notify);

namespace {

constexpr int kBoardNameLen = 16;
constexpr u32 kRamdiskMagic = 0x494e5244;

struct board_type {
    const char *name;
    int type;
};

const board_type board_types[] = {
    {"kxa-t", 99}, {"kxb-t", 114}, {"kxm1", 100}, {"kxm3", 101}, {"kxq5-t", 103},
};

bool starts_with(const char *s, const char *prefix)
{
    return !strncmp(s, prefix, strlen(prefix));
}

void cmdline_append(const char *s)
{
    size_t len = strlen(arcs_cmdline);
    snprintf_k(arcs_cmdline + len, sizeof(arcs_cmdline) - len, "%s ", s);
}

u32 ram_u32(phys_addr_t phys)
{
    u32 v;
    memcpy(&v, phys_to_virt(phys), 4);
    return v; // the board and both hosts are little-endian
}

int hexval(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

extern "C" void prom_init(void)
{
    char board_name[kBoardNameLen];
    mips_io_port_base = KSEG1;
    memset(board_name, 0, sizeof(board_name));

    char **argv = kx_fw_argv;
    for (u32 i = 0; argv && i < fw_arg0 && argv[i]; i++) {
        char *s = argv[i];
        if (starts_with(s, "Board="))
            s[0] = 'b';
        if (starts_with(s, "HZ=")) {
            mips_hpt_frequency = simple_strtoul(s + 3, nullptr, 10);
            continue;
        }
        if (starts_with(s, "hw_opt="))
            board_hw_options = simple_strtoul(s + 7, nullptr, 16);
        if (starts_with(s, "board=")) {
            // At most 16 characters, the rest NUL: a 16-character name has no terminator.
            const char *name = s + 6;
            size_t n = strnlen(name, kBoardNameLen);
            memset(board_name, 0, sizeof(board_name));
            memcpy(board_name, name, n);
        }
        cmdline_append(s);
    }

    mips_machgroup = MACH_GROUP_MT7621;
    for (const board_type &b : board_types)
        if (!strncmp(board_name, b.name, kBoardNameLen)) {
            mips_machtype = b.type;
            break;
        }

    switch (mips_machgroup) {
    case MACH_GROUP_MT7621:
        setup_8250_early_printk_port(CKSEG1ADDR(0x1e000c00), 2, 0);
        break;
    case 4:
    case 7:
        setup_8250_early_printk_port(CKSEG1ADDR(0x18020000), 2, 0);
        break;
    default:
        break;
    }

    mips_cm_probe();
    if (mips_machgroup == MACH_GROUP_MT7621) {
        // The probe reset the address regions; region 3 must cover the low 256 MiB again.
        write_gcr_reg3_mask(0xf0000011);
        write_gcr_reg3_base(0);
    }
    mips_cpc_probe();
    register_cps_smp_ops();
}

extern "C" void plat_mem_setup(void)
{
    phys_addr_t b = PAGE_ALIGN(kx_kernel_end + 8);
    if (ram_u32(b - 8) == kRamdiskMagic) {
        initrd_start = CKSEG0ADDR(b);
        initrd_end = initrd_start + ram_u32(b - 4);
    }
    switch (mips_machgroup) {
    case MACH_GROUP_MT7621:
        _machine_restart = ralink_restart;
        break;
    case MACH_GROUP_AR7240:
    case MACH_GROUP_AR934X:
        _machine_restart = ath_restart;
        _machine_halt = board_halt;
        board_be_handler = mips_machgroup == MACH_GROUP_AR7240 ? ar7240_pci_be_handler
                                                               : ar934x_pcie_be_handler;
        mips_io_port_base = 0;
        break;
    default:
        break;
    }
}

extern "C" void prom_free_prom_memory(void) {}

extern "C" void prom_putchar(char c) { prom_putchar_8250(c); }

extern "C" const char *get_system_type(void) { return "Quorvane Kelvara"; }

extern "C" int is_kxsw_type(void) { return mips_machtype == 63 || mips_machtype == 69; }

extern "C" int is_dorsa_lite(void)
{
    switch (mips_machtype) {
    case 70:
    case 90:
    case 98:
    case 108:
        return 1;
    default:
        return 0;
    }
}

EXPORT_SYMBOL(is_kxsw_type);
EXPORT_SYMBOL(is_dorsa_lite);

extern "C" int kmac_setup(char *s)
{
    const char *p = s;
    for (int i = 0; i < 6; i++, p += 3) {
        if (!p[0] || !p[1])
            return 0;
        // A value that ends right after a pair keeps that pair, and the walk stops there rather
        // than stepping past the terminator.
        bool ends_here = false;
        if (i < 5 && p[2] != ':') {
            if (p[2])
                return 0;
            ends_here = true;
        }
        int hi = hexval(p[0]), lo = hexval(p[1]);
        if (hi < 0 || lo < 0)
            return 0;
        mips_mac_address[i] = (u8)(hi << 4 | lo);
        if (ends_here)
            return 0;
    }
    // After the sixth pair p points 1 past its end; the value must end right after the pair.
    return p[-1] == '\0';
}

extern "C" int board_debug_setup(char *)
{
    board_debug = 1;
    return 1;
}

extern "C" int no_uart_setup(char *)
{
    board_uart_enabled = 0;
    return 1;
}

extern "C" int no_buzzer_setup(char *)
{
    board_no_buzzer = 1;
    return 1;
}

__setup("kmac=", kmac_setup);
__setup("debug", board_debug_setup);
__setup("no-uart", no_uart_setup);
__setup("no-buzzer", no_buzzer_setup);

void kx_board_reset()
{
    mips_machgroup = 0;
    mips_machtype = 0;
    board_hw_options = 0;
    memset(mips_mac_address, 0, sizeof(mips_mac_address));
    board_debug = 0;
    board_uart_enabled = 1;
    board_no_buzzer = 0;
    booter_flash_window = nullptr;
}
