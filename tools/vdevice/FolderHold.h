#pragma once
// TFolderHold: a ports folder served by one virtual device at a time. A
// second device on the same folder would replace the first one's links and
// delete them when it ends, leaving the first serving nothing; so the folder
// is held by a lock file of its own (flock, which goes with the process), and
// a second device refuses it with the holder's PID.

#include <string>

class TFolderHold {
public:
    // Throws std::runtime_error naming the holder when another device holds Folder.
    explicit TFolderHold(const std::string& Folder);
    TFolderHold(const TFolderHold&) = delete;
    TFolderHold& operator=(const TFolderHold&) = delete;
    ~TFolderHold();

private:
    std::string FPath;
    int FFd = -1;
};
