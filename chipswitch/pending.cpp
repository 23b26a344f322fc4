// Partial: operations of the type records that are not built yet. Each does nothing (and reports
// success where the framework expects a result) until its real body replaces it here.
#include "chipswitch/mediatek.h"

extern "C" {

void mediatek_dump(struct switch_instance *, u32, u32, u32, u32) {}
}
