#include "benches.h"

void runResidueBench() {}
