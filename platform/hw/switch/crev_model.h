// The MT7531 chip revision register (0x781c) of the switch model made to answer wrongly: the
// next `reads` reads through the switch's register path see `wrong`, later ones the real value.
// Model-side reads (kx_switch_get) are not counted.
#pragma once

#include "platform/hw/switch/switch_model.h"

// Arms the wrong answers (0 disarms; KX_CREV_FOREVER never stops). Up to 4 models at a time.
#define KX_CREV_FOREVER 0xffffffffu
void kx_switch_crev_fail(kx_switch_model *m, u32 reads, u32 wrong);
// Reads of the register through the switch's path since the model was armed.
u32 kx_switch_crev_reads(const kx_switch_model *m);
