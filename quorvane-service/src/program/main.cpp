/*
 * Hands control straight to quorvane::helper_main and uses its result as the exit code.
 */
#include "helper_main.hpp"

int main() { return quorvane::helper_main(); }
