/*
 * Passes the arguments unchanged to run_cli, whose result becomes the exit status.
 */
#include "cli.h"

int main(int argc, char** argv) { return run_cli(argc, argv); }
