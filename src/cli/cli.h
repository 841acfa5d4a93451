#pragma once

#include <string>

// The whole run of the command-line front end; returns the exit status.
int run_cli(int argc, const char* const* argv);

void print_help(const std::string& argv0);
void check_argc(int argc, int from, int to);

template <typename T>
T read_value(const std::string& s);

template <typename T>
void check_number(const std::string& val_name, T val, T from, T to);
