// NAND boot parameters that the boot loader passes for the outside flash driver: the kernel takes
// them so that they do not reach the first program, and keeps what they said.
#include "board/nand_params.h"

#include "platform/kernel/cmdline.h"
#include "platform/kernel/kstrtox.h"

extern "C" {

int nand_mlc_param = -1;   // the value of "mlc=", -1 while none was given
int benand_no_swecc_param; // 1 once "benand_no_swecc" was given

int nand_mlc_setup(char *s)
{
    nand_mlc_param = (int)simple_strtol(s, nullptr, 0);
    return 1;
}

int benand_no_swecc_setup(char *)
{
    benand_no_swecc_param = 1;
    return 1;
}

} // extern "C"

__setup("mlc=", nand_mlc_setup);
__setup("benand_no_swecc", benand_no_swecc_setup);
