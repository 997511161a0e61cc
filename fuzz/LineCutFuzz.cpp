// Line cutting: bytes arriving in random chunks come out as the same bytes,
// as lines and a remainder, whatever the handler does.

#include "port/LineCutter.h"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    if (Size < 2)
        return 0;
    // The first byte seeds the chunk sizes; the rest is the stream.
    unsigned Seed = Data[0];
    const std::string Stream(reinterpret_cast<const char*>(Data + 1), Size - 1);
    std::string Buffer;
    std::vector<std::string> Lines;
    const auto OnLine = [&](const std::string& Line) {
        Lines.push_back(Line);
        if (!Line.empty() && Line[0] == '!')
            throw std::runtime_error("handler raised");
    };
    std::size_t At = 0;
    while (At < Stream.size()) {
        Seed = Seed * 1103515245U + 12345U;
        const std::size_t Chunk = 1 + (Seed >> 16U) % 300;
        Buffer += Stream.substr(At, Chunk);
        At += Chunk;
        try {
            CutLines(Buffer, OnLine);
        } catch (const std::runtime_error&) {
            // The line that raised is gone; the rest waits for the next call.
        }
    }
    while (Buffer.find('\r') != std::string::npos) {
        try {
            CutLines(Buffer, OnLine);
        } catch (const std::runtime_error&) {
        }
    }
    std::string Rebuilt;
    for (const std::string& L : Lines) {
        if (L.find('\r') != std::string::npos)
            std::abort();
        Rebuilt += L;
        Rebuilt += '\r';
    }
    Rebuilt += Buffer;
    if (Rebuilt != Stream)
        std::abort();
    return 0;
}
