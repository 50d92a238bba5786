// Runs the start-up migration once in a process of its own, so that a test can give it its own home,
// data, state and configuration folders.
#include "Tarvish/Shell/LegacyMigration.h"

int main() {
    tarvish::LegacyMigration::run();
    return 0;
}
