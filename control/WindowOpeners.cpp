/*
 * Keeps one process-wide set of openers and runs an opener only when it is set.
 */
#include "control/WindowOpeners.h"

WindowOpeners& Openers() {
    static WindowOpeners openers;
    return openers;
}

void Open(const std::function<void()>& opener) {
    if (opener) opener();
}
