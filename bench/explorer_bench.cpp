#include "benches.h"

void runExplorerBench() {}
