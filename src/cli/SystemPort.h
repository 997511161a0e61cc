#pragma once
// A port the machine itself uses (its kernel's console, a login prompt): a
// test writes to it and drives its lines, so the commands refuse it unless
// told to (--force).

#include "portnames/PortChoice.h"

#include <string>
#include <vector>

// What to say of Port where the machine uses it ("COM1 (/dev/ttyS0) is the
// kernel's console: ..."); empty where it does not, or is no device here.
std::string SystemPortRefusal(const portnames::TPortChoice& Port);

// The first of Texts (port texts as given) that names such a port, said; empty for none.
std::string FirstSystemPortRefusal(const std::vector<std::string>& Texts);
