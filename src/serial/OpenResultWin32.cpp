#include "OpenResult.h"

#include <algorithm>
#include <cctype>

namespace serial {

std::vector<TCauseCode> CauseCodes(const TOpenResult& Why)
{
    return {{"win32_error", static_cast<long long>(Why.NativeError), false, {}}};
}

// A COM device has one name in the device namespace; Windows does not tell
// its case apart ("\\.\com9" is "\\.\COM9").
bool SameDevice(const std::string& A, const std::string& B)
{
    const auto Same = [](char X, char Y) {
        return std::toupper(static_cast<unsigned char>(X)) == std::toupper(static_cast<unsigned char>(Y));
    };
    return !A.empty() && A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), Same);
}

} // namespace serial
