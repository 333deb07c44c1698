// A source of the box layer: the interval layer below it is in reach.
#include "box/box.h"
#include "interval/functions.h"

int LayeringProbeDown() { return box(3).Size(); }
