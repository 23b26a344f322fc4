// The board's identity and boot state, shared by all board code and read by modules.
#pragma once

#include "platform/kernel/io.h"
#include "platform/kernel/types.h"

#define MACH_GROUP_MT7621 11

// Hardware option bits of board_hw_options.
#define HW_OPT_USB3 0x4u
#define HW_OPT_UART2_EXT_PINS 0x10u
#define HW_OPT_BOOTFLASH_1F000000 0x4000u
#define HW_OPT_SDHCI 0x20000u
#define HW_OPT_SFP_I2C 0x100000u

// Hard-config tag of the hardware option word.
#define BOOTER_CFG_HW_OPTIONS 21
#define BOOTER_FLASH_WINDOW_SIZE 0x20000u

extern "C" {
extern int mips_machgroup;
extern int mips_machtype;
extern u32 board_hw_options;
extern u8 mips_mac_address[6];
extern void *dorsa_reset_notify;
extern int board_debug;
extern int board_uart_enabled;
extern int board_no_buzzer;
extern void __iomem *booter_flash_window;

int is_kxsw_type(void);
int is_dorsa_lite(void);
u32 get_hw_options(void);
int read_booter_cfg(int tag, void *buf, int len);
void booter_flash_read(void *dst, int len, u32 offset);
u32 booter_read_u32(u32 *cursor);

int kmac_setup(char *s);
int board_debug_setup(char *s);
int no_uart_setup(char *s);
int no_buzzer_setup(char *s);

// The MT7621 restart (installed by plat_mem_setup).
void ralink_restart(char *command);

// Device-tree set-up.
struct device_node *dt_enable_node(const char *path);
extern const u8 kelvara_dtb[];
extern const u32 kelvara_dtb_size;

int plat_of_setup(void);
}

// Back to the state before boot (tests): identity, options, the window mapping.
void kx_board_reset();
