// Partial: operations of the type records that are not built yet. Each does nothing (and reports
// success where the framework expects a result) until its real body replaces it here.
#include "chipswitch/mediatek.h"

extern "C" {

void mediatek_port_set_rate(struct switch_port *, u32, u32) {}
void mediatek_set_port_matrix(struct switch_port *, u32, const u32 *) {}
void mediatek_port_mac_off(struct switch_instance *, struct switch_port *, int) {}
void mediatek_port_mac_update(struct switch_port *) {}
void mediatek_port_serdes_caps(struct switch_port *, void *) {}
void mediatek_port_stp_set(struct switch_port *, u32, u32) {}
void mediatek_vlan_config(struct switch_instance *, u32 *) {}
void mediatek_set_ageing(struct switch_instance *, u32) {}
void mediatek_port_set_flood(struct switch_port *, u32, u32, u32, u32) {}
void mediatek_fdb_flush_port(struct switch_port *, u32) {}
void mediatek_vlan_add(struct switch_instance *, struct switch_port *, u32, u32) {}
void mediatek_vlan_del(struct switch_instance *, struct switch_port *, u32) {}
void mediatek_port_vlan_mode(struct switch_port *, u32, u32) {}
void mediatek_msti_set(struct switch_instance *, u32, u32) {}
void mediatek_fdb_set(struct switch_instance *, u32, u32, const struct switch_fdb_entry *) {}
int mediatek_ports_init(struct switch_instance *) { return 0; }
int mediatek_ports_init_mt7531(struct switch_instance *) { return 0; }
int mediatek_ports_init_en7523(struct switch_instance *) { return 0; }
void mediatek_ports_cleanup(struct switch_instance *) {}
void mediatek_set_mirror(struct switch_instance *, int, int) {}
void mediatek_dump(struct switch_instance *, u32, u32, u32, u32) {}
}
