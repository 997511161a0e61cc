#pragma once
// The window's error report: a modal critical message box titled with the
// application's name, showing the message with a full stop added where it
// lacks one. The window's program installs it as the application's report
// (base::SetOnException).

#include <string>

void ShowErrorBox(const std::string& Message);
