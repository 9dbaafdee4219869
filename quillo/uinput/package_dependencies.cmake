# What the installed package needs to find for the uinput back end: it
# links libevdev and libXrandr.
find_dependency(PkgConfig)
pkg_check_modules(LIBEVDEV REQUIRED IMPORTED_TARGET libevdev)
pkg_check_modules(XRANDR REQUIRED IMPORTED_TARGET xrandr x11)
