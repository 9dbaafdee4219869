// The public header on its own: it includes everything it needs and compiles
// cleanly with the strictest warnings.
#include <quillo/quillo.h>
