#pragma once
// A port that did not open, as the reports' JSON gives it: its name, the
// cause, the platform's own codes (errno and the lock on Linux, Windows'
// error code there) and the text the user was shown. The fields only, for
// the report to put in its object. With it, what an open that went ahead
// found: a stale lock taken over, another process with the device open.

#include "portnames/PortChoice.h"
#include "serial/OpenResult.h"

#include <string>

std::string RefusalJsonFields(const portnames::TPortChoice& Port, const serial::TOpenResult& Why,
                              const std::string& Text);

std::string StaleLockJsonFields(const serial::TStaleLock& Lock);
std::string OpenerJsonFields(const serial::TOpener& Opener);
