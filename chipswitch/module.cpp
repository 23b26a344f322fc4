// Module entry and exit, the two switch type records, module information and the exported
// per-CPU cookie.
#include "chipswitch/mediatek.h"

#include "platform/kernel/export.h"
#include "platform/kernel/module.h"
#include "platform/kernel/of.h"

MODULE_INFO(intree, "Y");
MODULE_INFO(depends, "");
MODULE_INFO(vermagic, "5.6.3 SMP mod_unload MIPS32_R2 32BIT ");
// The cycle-counter frequency it reads is a GPL-only export of the kernel.
MODULE_LICENSE("GPL");

#define MEDIATEK_TYPE_COMMON                                                                   \
    .fw_const1 = 1, .fw_const2 = 4, .fw_const3 = 1

#define MEDIATEK_TYPE_SLOTS                                                                    \
    .port_set_rate = mediatek_port_set_rate,                                                   \
    .set_port_matrix = mediatek_set_port_matrix,                                               \
    .slot3 = nullptr,                                                                          \
    .port_mac_off = mediatek_port_mac_off,                                                     \
    .slot5 = nullptr,                                                                          \
    .slot6 = nullptr,                                                                          \
    .tx_tag = mediatek_tx_tag,                                                                 \
    .port_mac_update = mediatek_port_mac_update,                                               \
    .port_serdes_caps = mediatek_port_serdes_caps,                                             \
    .port_stp_set = mediatek_port_stp_set,                                                     \
    .vlan_config = mediatek_vlan_config,                                                       \
    .set_ageing = mediatek_set_ageing,                                                         \
    .port_set_flood = mediatek_port_set_flood,                                                 \
    .fdb_flush_port = mediatek_fdb_flush_port,                                                 \
    .vlan_add = mediatek_vlan_add,                                                             \
    .vlan_del = mediatek_vlan_del,                                                             \
    .port_vlan_mode = mediatek_port_vlan_mode,                                                 \
    .msti_set = mediatek_msti_set

// What the two records share after the frame size, up to their reset and ports set-up, and after.
#define MEDIATEK_TYPE_HEAD                                                                     \
    .priv_size = sizeof(struct mediatek_priv), .fw_const4 = 0, .fw_const5 = 8, .fw_const6 = 0, \
    .mib_list = (const struct switch_mib_desc *)mediatek_mib_list,                             \
    .phy_ops = &mediatek_phy_ops, MEDIATEK_TYPE_SLOTS, .fdb_set = mediatek_fdb_set,            \
    .probe = mediatek_probe
#define MEDIATEK_TYPE_TAIL                                                                     \
    .ports_cleanup = mediatek_ports_cleanup, .rx_tag = mediatek_rx_tag,                        \
    .nop = mediatek_op_nop, .set_mirror = mediatek_set_mirror, .reg_read = mediatek_reg_read,  \
    .reg_write = mediatek_reg_write, .mib_poll = mediatek_mib_poll, .dump = mediatek_dump

extern "C" {

DEFINE_PER_CPU(u32, mediatek_per_cpu_cookie);
EXPORT_PER_CPU_SYMBOL(mediatek_per_cpu_cookie);

struct switch_type mediatek_mt7531_type = {
    .next = nullptr,
    .prev = nullptr,
    .type_id = 0x33,
    MEDIATEK_TYPE_COMMON,
    .max_frame_size = 2026,
    MEDIATEK_TYPE_HEAD,
    .reset = mediatek_reset_mt7531,
    .ports_init = mediatek_ports_init_mt7531,
    MEDIATEK_TYPE_TAIL,
};

struct switch_type mediatek_mt7621_type = {
    .next = nullptr,
    .prev = nullptr,
    .type_id = 0x0e,
    MEDIATEK_TYPE_COMMON,
    .max_frame_size = 2044,
    MEDIATEK_TYPE_HEAD,
    .reset = mediatek_reset,
    .ports_init = mediatek_ports_init,
    MEDIATEK_TYPE_TAIL,
};

void mediatek_op_nop(void) {}

int init_module(void)
{
    mutex_init(&reset_lock);
    // The EN7523 machines have no MT7621 switch: its record drives the EN7523-embedded one, and
    // all module register access goes through the EN7523 pair (which still uses MDIO for the
    // switch chip behind it).
    if (of_machine_is_compatible("econet,en7523")) {
        mediatek_mt7621_type.probe = mediatek_probe_en7523;
        mediatek_mt7621_type.reset = mediatek_reset_en7523;
        mediatek_mt7621_type.ports_init = mediatek_ports_init_en7523;
        mediatek_mt7621_type.mib_poll = mediatek_mib_poll_en7523;
        mediatek_mt7621_type.reg_read = mediatek_reg_read_en7523;
        mediatek_mt7621_type.reg_write = mediatek_reg_write_en7523;
        mediatek_mt7621_type.max_frame_size = 2026;
        mediatek_reg_ops.write = mediatek_reg_write_en7523;
        mediatek_reg_ops.read = mediatek_reg_read_en7523;
    }
    register_switch_type(&mediatek_mt7621_type);
    register_switch_type(&mediatek_mt7531_type);
    return 0;
}

void cleanup_module(void)
{
    unregister_switch_type(&mediatek_mt7531_type);
    unregister_switch_type(&mediatek_mt7621_type);
}

// The module's own record, as the build of a loadable module provides it.
struct module __this_module __attribute__((section(".gnu.linkonce.this_module"))) = {
    .state = MODULE_STATE_UNFORMED,
    .next = nullptr,
    .name = "chipswitch",
    .syms = nullptr,
    .num_syms = 0,
    .init = init_module,
    .exit = cleanup_module,
};
}
