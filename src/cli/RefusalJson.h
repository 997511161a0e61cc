#pragma once
// A port that did not open, as the reports' JSON gives it: its name, the
// cause, the platform's own codes (errno and the lock on Linux, Windows'
// error code there) and the text the user was shown. The fields only, for
// the report to put in its object.

#include "portnames/PortChoice.h"
#include "serial/OpenResult.h"

#include <string>

std::string RefusalJsonFields(const portnames::TPortChoice& Port, const serial::TOpenResult& Why,
                              const std::string& Text);
