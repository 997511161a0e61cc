#pragma once
// Line cutting for the receive pump: the bytes before each carriage return
// (byte 13) are one line, possibly empty; a line feed is ordinary data. (Or
// another line end, as the companion may be told: "\r\n", "\n".)

#include <functional>
#include <string>

// Hands each complete line at the front of Buffer to OnLine (when assigned),
// in order, and removes the lines and their carriage returns from Buffer;
// bytes after the last carriage return stay. A line is removed even when
// OnLine raises, so no line is delivered twice; the exception goes on.
// OnLine may append to Buffer (a nested collection); what it appends stays.
void CutLines(std::string& Buffer, const std::function<void(const std::string&)>& OnLine,
              const std::string& End = "\r");
