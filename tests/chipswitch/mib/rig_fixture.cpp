// The reset tests' rig, shared by the MIB tests.
#include "tests/chipswitch/probe/probe_fixture.cpp"
