// Choosing the back end: what the pointers drive and what the screen set
// describes. Every build has its own back end ("windows" on Windows, the
// "simulated" desktop elsewhere); Linux builds also offer "uinput", a kernel
// pen tablet that the X server or the compositor picks up as a real pen.
//
// The environment setting QUILLO_BACKEND chooses one when the library
// starts; SelectBackend chooses one later. Each back end's screens are
// captured once, when it is first chosen.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "quillo/error.h"

namespace quillo {

// Makes the back end called `name` the one the screen set and new pointers
// use. Fails for a name this build does not offer, and for a change of back
// end once a pointer has been created.
Error SelectBackend(std::string_view name);

// The name of the back end in use.
std::string BackendName();

// The names of every back end this build offers, the default first.
std::vector<std::string> BackendNames();

}  // namespace quillo
