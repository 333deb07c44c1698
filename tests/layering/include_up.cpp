// A source of the box layer reaching up to the estimation layer: must not compile.
#include "box/box.h"
#include "estimation/Paving.h"

int LayeringProbeUp() { return DefaultBudget; }
