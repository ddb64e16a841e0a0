/* The header seen by a C11 compiler, for comparison with the C++ view. */
#include "CmpiAbiRow.h"

const NexaAbiRow nexaAbiRowsC[] = {
#include "CmpiAbiFacts.inc"
};

const size_t nexaAbiRowCountC = sizeof nexaAbiRowsC / sizeof nexaAbiRowsC[0];
