#include "LineCutter.h"

void CutLines(std::string& Buffer, const std::function<void(const std::string&)>& OnLine,
              const std::string& End)
{
    // The delivered prefix is dropped once at the end, not line by line, so a
    // buffer of many short lines costs linear time.
    struct TDropDelivered {
        std::string& Received;
        std::string::size_type Count = 0;
        ~TDropDelivered() { Received.erase(0, Count); }
    } Delivered{Buffer};
    std::string::size_type At = 0;
    while ((At = Buffer.find(End, Delivered.Count)) != std::string::npos) {
        const std::string Line = Buffer.substr(Delivered.Count, At - Delivered.Count);
        Delivered.Count = At + End.size();
        if (OnLine)
            OnLine(Line);
    }
}
