#pragma once
// Network port servers that misbehave on purpose, on a free port of
// 127.0.0.1 until the test ends: each client that connects is served by a
// script of the test's own on a thread of its own (it gets its socket and
// its place in the order clients came), and every client goes when the
// server does. The scripts' parts: a flood, silence, an RFC 2217 server that
// agrees to everything and echoes data, each of its answers as late as asked.

#include "NetServer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class TRogueServer {
public:
    // Script(Server, Fd, Client): Client counts from 0; the script returns when it is done or Stopping().
    using TScript = std::function<void(const TRogueServer& Server, int Fd, int Client)>;
    explicit TRogueServer(TScript Script, int Backlog = 8) : FScript(std::move(Script))
    {
        FListen = LoopbackListener(Backlog, Port);
        FAccepter = std::thread([this] { Accept(); });
    }
    TRogueServer(const TRogueServer&) = delete;
    TRogueServer& operator=(const TRogueServer&) = delete;
    ~TRogueServer()
    {
        FStopping = true;
        FAccepter.join();
        {
            const std::lock_guard Lock(FMutex);
            for (const int Fd : FClients)
                ::shutdown(Fd, SHUT_RDWR);
        }
        for (std::thread& T : FThreads)
            T.join();
        for (const int Fd : FClients)
            ::close(Fd);
        ::close(FListen);
    }
    [[nodiscard]] bool Stopping() const { return FStopping; }
    [[nodiscard]] std::string Url(const char* Scheme) const
    {
        return std::string(Scheme) + "://127.0.0.1:" + std::to_string(Port);
    }
    unsigned Port = 0;

    // Parts of scripts.
    // Sends Bytes whole; false once the client or the server went.
    bool Say(int Fd, const std::string& Bytes) const
    {
        for (std::size_t At = 0; At < Bytes.size() && !FStopping;) {
            const ssize_t N = ::send(Fd, Bytes.data() + At, Bytes.size() - At, MSG_NOSIGNAL);
            if (N <= 0)
                return false;
            At += static_cast<std::size_t>(N);
        }
        return !FStopping;
    }
    // Sends Chunk again and again, as fast as the client takes it, until either goes.
    void Flood(int Fd, const std::string& Chunk) const
    {
        while (Say(Fd, Chunk)) {
        }
    }
    // Says nothing, reading what comes, until the client or the server goes.
    void Silent(int Fd) const
    {
        char Buffer[4096];
        while (!FStopping) {
            pollfd P{Fd, POLLIN, 0};
            if (::poll(&P, 1, 50) == 1 && ::read(Fd, Buffer, sizeof Buffer) <= 0)
                return;
        }
    }
    // An RFC 2217 server that agrees to every option, answers each
    // COM-PORT-OPTION request with the value asked (SET-BAUDRATE with Rate
    // where given) and echoes data, each answer Late after its request; for
    // For, until the client goes, or (where Rounds is given) once it has
    // answered that many batches of requests.
    void AgreeAndEcho(int Fd, std::chrono::milliseconds Late, std::chrono::milliseconds For,
                      std::optional<std::uint32_t> Rate = std::nullopt,
                      std::optional<int> Rounds = std::nullopt) const
    {
        int Answered = 0;
        const auto Until = std::chrono::steady_clock::now() + For;
        Pause(Late);
        // DO and WILL BINARY, SUPPRESS-GO-AHEAD; DO COM-PORT-OPTION.
        if (!Say(Fd, Bytes({255, 253, 0, 255, 251, 0, 255, 253, 3, 255, 251, 3, 255, 253, 44})))
            return;
        std::string In;
        char Buffer[4096];
        // The line the port holds (9600 8N1), as each setting's code answers it: a request of 0 asks it.
        std::map<int, std::uint32_t> Held{{1, 9600}, {2, 8}, {3, 1}, {4, 1}};
        while (!FStopping && std::chrono::steady_clock::now() < Until) {
            pollfd P{Fd, POLLIN, 0};
            if (::poll(&P, 1, 50) != 1)
                continue;
            // What the client sends in one go (a line's four requests) is answered as one, Late once.
            for (pollfd More{Fd, POLLIN, 0}; ::poll(&More, 1, 20) == 1;) {
                const ssize_t N = ::read(Fd, Buffer, sizeof Buffer);
                if (N <= 0)
                    return;
                In.append(Buffer, static_cast<std::size_t>(N));
            }
            std::string Out;
            bool Answers = false;
            // Data echoed; negotiation skipped; each request answered (its code plus 100).
            std::size_t I = 0;
            while (I < In.size()) {
                const auto B = static_cast<unsigned char>(In[I]);
                if (B != 255) {
                    Out += In[I++];
                    continue;
                }
                if (I + 1 >= In.size())
                    break;
                const auto Verb = static_cast<unsigned char>(In[I + 1]);
                if (Verb == 255) {
                    Out += "\xFF\xFF";
                    I += 2;
                } else if (Verb == 250) {
                    const std::size_t End = In.find("\xFF\xF0", I + 2);
                    if (End == std::string::npos)
                        break;
                    std::string Body = In.substr(I + 2, End - I - 2);
                    if (Body.size() >= 2 && static_cast<unsigned char>(Body[0]) == 44) {
                        const int Code = static_cast<unsigned char>(Body[1]);
                        if (Code >= 1 && Code <= 4) {
                            std::uint32_t Value = 0;
                            for (std::size_t B = 2; B < Body.size(); ++B)
                                Value = Value << 8U | static_cast<unsigned char>(Body[B]);
                            if (Value != 0)
                                Held[Code] = Value;
                            const std::uint32_t Answer = Code == 1 && Rate ? *Rate : Held[Code];
                            Body.resize(2);
                            for (int Shift = Code == 1 ? 24 : 0; Shift >= 0; Shift -= 8)
                                Body += static_cast<char>((Answer >> Shift) & 0xFFU);
                        }
                        Body[1] = static_cast<char>(Code + 100);
                        Out += "\xFF\xFA" + Body + "\xFF\xF0";
                        Answers = true;
                    }
                    I = End + 2;
                } else if (Verb >= 251 && Verb <= 254) {
                    if (I + 2 >= In.size())
                        break;
                    I += 3;
                } else {
                    I += 2;
                }
            }
            In.erase(0, I);
            if (Answers)
                Pause(Late);
            if (!Out.empty() && !Say(Fd, Out))
                return;
            if (Answers && Rounds && ++Answered >= *Rounds)
                return;
        }
    }

    static std::string Bytes(std::initializer_list<int> Values)
    {
        std::string Out;
        for (const int V : Values)
            Out += static_cast<char>(V);
        return Out;
    }

private:
    void Pause(std::chrono::milliseconds For) const
    {
        const auto Until = std::chrono::steady_clock::now() + For;
        while (!FStopping && std::chrono::steady_clock::now() < Until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    void Accept()
    {
        int Count = 0;
        while (!FStopping) {
            pollfd P{FListen, POLLIN, 0};
            if (::poll(&P, 1, 50) != 1)
                continue;
            const int Fd = ::accept(FListen, nullptr, nullptr);
            if (Fd < 0)
                continue;
            const std::lock_guard Lock(FMutex);
            FClients.push_back(Fd);
            FThreads.emplace_back([this, Fd, Client = Count++] {
                FScript(*this, Fd, Client);
                ::shutdown(Fd, SHUT_RDWR);
            });
        }
    }

    TScript FScript;
    int FListen = -1;
    std::atomic<bool> FStopping{false};
    std::thread FAccepter;
    std::mutex FMutex;
    std::vector<int> FClients;
    std::vector<std::thread> FThreads;
};

} // namespace testsupport
