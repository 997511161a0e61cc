// portbench on Windows: tests serial ports and the devices or cables on them.

#include "MainForm.h"
#include "base/ErrorReport.h"
#include "window/ErrorBox.h"

#include <windows.h>

int main()
{
    // An exception that leaves a handler is shown in a message box.
    base::SetOnException(ShowErrorBox);
    // The one window, whose creation makes the two port objects.
    TMainForm Form;
    Form.Show();
    // The message loop, until the window is closed.
    MSG Message{};
    while (::GetMessageW(&Message, nullptr, 0, 0) > 0) {
        if (Form.TakeMessage(Message))
            continue;
        ::TranslateMessage(&Message);
        ::DispatchMessageW(&Message);
    }
    return 0;
}
