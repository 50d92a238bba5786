// corvane-test-launch-args: prints each element of the launch arguments, whole, on a line of its own.

#include "TarvishCore/Support/LaunchArgs.h"

#include <iostream>

int main() {
    for (const std::string& argument : tarvish::LaunchArgs::all()) std::cout << argument << '\n';
    return 0;
}
