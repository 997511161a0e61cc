#pragma once
// A port that did not open, as every report's JSON gives it: the side where a
// run has sides ("in" or "out"; loop's wires have none), its name, the cause,
// the platform's own codes (errno and the lock on Linux, Windows' error code
// there) and the text the user was shown. A text that names no port is
// refused in the same shape. With it, what an open that went ahead found: a
// stale lock taken over, another process with the device open.

#include "Json.h"
#include "portnames/PortChoice.h"
#include "serial/OpenResult.h"

#include <string>
#include <string_view>

TJson RefusalJson(std::string_view Side, const portnames::TPortChoice& Port, const serial::TOpenResult& Why,
                  const std::string& Text);
TJson NoPortJson(std::string_view Side, const std::string& Given, const std::string& Text);

TJson StaleLockJson(std::string_view Side, const portnames::TPortChoice& Port,
                    const serial::TStaleLock& Lock);
TJson OpenerJson(std::string_view Side, const portnames::TPortChoice& Port, const serial::TOpener& Opener);

// A network port that opened, and the address its server was reached at.
TJson NetworkPortJson(std::string_view Side, const portnames::TPortChoice& Port, const std::string& Reached);

// An opener alone, as the port list gives one under its device.
TJson OpenerFields(const serial::TOpener& Opener);
