/*
 * A table of named makers, each of which puts one kind of non-terminal at a path the test gives,
 * so that one test can run over all the kinds.
 */
#pragma once
// Things a port name can lead to that are not terminal devices.

#include <cstdio>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace testsupport {

struct TNonTerminal {
    const char* Name;
    // Link should not exist yet: mkfifo, mkdir and symlink fail on a name that is taken, and their
    // results are ignored here.
    std::function<void(const std::string& Link)> Make;
};

inline const std::vector<TNonTerminal>& NonTerminals()
{
    static const std::vector<TNonTerminal> Kinds{
        {"RegularFile",
         [](const std::string& L) {
             if (FILE* F = std::fopen(L.c_str(), "w")) {
                 std::fputs("data", F);
                 std::fclose(F);
             }
         }},
        {"Fifo", [](const std::string& L) { ::mkfifo(L.c_str(), 0600); }},
        {"Folder", [](const std::string& L) { ::mkdir(L.c_str(), 0700); }},
        {"DanglingLink", [](const std::string& L) { (void)!::symlink((L + ".target").c_str(), L.c_str()); }},
        {"CharacterDeviceNotATerminal",
         [](const std::string& L) { (void)!::symlink("/dev/null", L.c_str()); }},
    };
    return Kinds;
}

} // namespace testsupport
