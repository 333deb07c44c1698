// A source of the pure solver layer reaching up to the drawing, the canvas or the window's
// state (PROBE picks which): must not compile.
#include "solver/StepSolver.h"
#if PROBE == 1
#include "drawing/Repere.h"
#elif PROBE == 2
#include "canvas/Pane.h"
#else
#include "workspace/Workspace.h"
#endif

int LayeringProbeSolverUp() { return DefaultBudget; }
