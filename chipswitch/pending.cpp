// Partial: operations of the type records that are not built yet. Each does nothing (and reports
// success where the framework expects a result) until its real body replaces it here.
#include "chipswitch/mediatek.h"

extern "C" {

void mediatek_port_serdes_caps(struct switch_port *, void *) {}
int mediatek_ports_init(struct switch_instance *) { return 0; }
int mediatek_ports_init_mt7531(struct switch_instance *) { return 0; }
int mediatek_ports_init_en7523(struct switch_instance *) { return 0; }
void mediatek_ports_cleanup(struct switch_instance *) {}
void mediatek_dump(struct switch_instance *, u32, u32, u32, u32) {}
}
