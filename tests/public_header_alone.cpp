// The public headers on their own: each includes everything it needs and
// compiles cleanly with the strictest warnings.
#include <quillo/backend.h>
#include <quillo/quillo.h>
