// A source of the box layer reaching up to the solver layer: must not compile.
#include "box/box.h"
#include "solver/Paving.h"

int LayeringProbeUp() { return DefaultBudget; }
