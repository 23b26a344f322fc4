// The boot tests' RAM disk builder, shared with the boots of this directory.
#include "tests/platform/boot/initrd_fixture.cpp"
