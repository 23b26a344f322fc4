// The 8250 serial driver's initcall.
#pragma once

extern "C" int serial8250_init(void);
