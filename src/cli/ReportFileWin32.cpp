// Report files on Windows (see ReportFile.h): a temporary file beside the
// target, moved over it with MoveFileEx, which replaces a file and never
// follows a link planted there (it replaces the link itself).

#include "ReportFile.h"

#include <windows.h>

#include <filesystem>
#include <string>

namespace {

// Takes either separator: "out\r.xml" gives "out", and "r.xml" gives ".". A leading separator is
// kept, since cutting it would leave an empty name.
std::string Folder(const std::string& Path)
{
    const auto Slash = Path.find_last_of("/\\");
    if (Slash == std::string::npos)
        return ".";
    return Slash == 0 ? Path.substr(0, 1) : Path.substr(0, Slash);
}

std::string SystemText(DWORD Error)
{
    // FormatMessageA allocates the buffer and stores its address in Text, hence the cast and the
    // LocalFree. On failure Text stays null, which LocalFree accepts, and the number is said
    // instead.
    char* Text = nullptr;
    const DWORD Length = ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                              | FORMAT_MESSAGE_IGNORE_INSERTS,
                                          nullptr, Error, 0, reinterpret_cast<char*>(&Text), 0, nullptr);
    std::string Said = Length > 0 ? std::string(Text, Length) : "error " + std::to_string(Error);
    ::LocalFree(Text);
    // System messages tend to end in a full stop and a line break, which would split the caller's
    // line.
    while (!Said.empty() && (Said.back() == '\n' || Said.back() == '\r' || Said.back() == '.'))
        Said.pop_back();
    return Said;
}

// Reads the thread's last error, so it must run before another system call can change it; the
// failure paths below build their text before DeleteFileA.
std::string Because(const std::string& What) { return What + ": " + SystemText(::GetLastError()); }

} // namespace

std::string ReportPathProblem(const std::string& Path)
{
    if (Path.empty())
        return "no file named";
    const DWORD Attributes = ::GetFileAttributesA(Path.c_str());
    // The attributes are those of a link itself, not of its target, so the reparse point test
    // catches links.
    if (Attributes != INVALID_FILE_ATTRIBUTES) {
        if ((Attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE))
            != 0)
            return Path + " is not a regular file";
        // A read-only file is one a redirect would not write, and MoveFileEx would not replace.
        if ((Attributes & FILE_ATTRIBUTE_READONLY) != 0)
            return Path + ": Access is denied";
    } else if (::GetLastError() != ERROR_FILE_NOT_FOUND) {
        return Because(Path);
    }
    const std::string Dir = Folder(Path);
    const DWORD DirAttributes = ::GetFileAttributesA(Dir.c_str());
    if (DirAttributes == INVALID_FILE_ATTRIBUTES || (DirAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return Dir + ": no such folder";
    return {};
}

std::string WriteReportFile(const std::string& Path, const std::string& Text)
{
    // Checked again here, since the target may have changed since an earlier check.
    if (std::string Problem = ReportPathProblem(Path); !Problem.empty())
        return Problem;
    char Temporary[MAX_PATH + 1] = {};
    // With 0 as its number the call picks an unused name and creates the file, so each failure
    // from here on deletes it. It lies in the target's folder because the move below does not
    // allow a copy to another volume.
    if (::GetTempFileNameA(Folder(Path).c_str(), "pbr", 0, Temporary) == 0)
        return Because(Folder(Path));
    const HANDLE File
        = ::CreateFileA(Temporary, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (File == INVALID_HANDLE_VALUE) {
        const std::string Problem = Because(Temporary);
        ::DeleteFileA(Temporary);
        return Problem;
    }
    DWORD Written = 0;
    const bool Whole
        = ::WriteFile(File, Text.data(), static_cast<DWORD>(Text.size()), &Written, nullptr) != FALSE
       && Written == Text.size();
    // Kept now, because CloseHandle may overwrite the last error.
    const DWORD WriteError = Whole ? 0 : ::GetLastError();
    const bool Closed = ::CloseHandle(File) != FALSE;
    if (!Whole || !Closed) {
        const std::string Problem = Path + ": " + SystemText(Whole ? ::GetLastError() : WriteError);
        ::DeleteFileA(Temporary);
        return Problem;
    }
    // The handle has to be closed by now: it was opened without sharing, which would block the
    // move.
    if (::MoveFileExA(Temporary, Path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == FALSE) {
        const std::string Problem = Because(Path);
        ::DeleteFileA(Temporary);
        return Problem;
    }
    return {};
}

bool SameFile(const std::string& A, const std::string& B)
{
    std::error_code E;
    // Needs existing files. Otherwise the normalised absolute paths decide, so "a.xml" and
    // ".\a.xml" match before either is written.
    if (std::filesystem::equivalent(A, B, E) && !E)
        return true;
    return std::filesystem::weakly_canonical(std::filesystem::absolute(A, E), E)
        == std::filesystem::weakly_canonical(std::filesystem::absolute(B, E), E);
}
