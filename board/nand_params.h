// NAND boot parameters "mlc=" and "benand_no_swecc".
#pragma once

extern "C" {
extern int nand_mlc_param;
extern int benand_no_swecc_param;
int nand_mlc_setup(char *s);
int benand_no_swecc_setup(char *s);
}
