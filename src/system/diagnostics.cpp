/*
 * Sends prefixed messages to standard error.
 */
#include "diagnostics.h"

#include <iostream>

// A multi-line text gets the prefix only once.
void tell(const std::string& text) { std::cerr << "trichrome: " << text << std::endl; }
