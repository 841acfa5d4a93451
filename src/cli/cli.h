#pragma once

#include "arguments.h"
#include "help.h"

// The whole run of the command-line front end; returns the exit status.
int run_cli(int argc, const char* const* argv);
