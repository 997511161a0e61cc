# Reads the window description (MainUnit.ui), which the Qt window is built
# from, and writes the places of its controls as a C++ header for the Win32
# window: one description of the layout for both windows.
#   cmake -DUI=MainUnit.ui -DOUT=WindowLayout.h -P WindowLayout.cmake
file(READ "${UI}" Ui)
set(Body "")
foreach(Name TMainForm Label2 OutPortEdit InPortEdit Label1 ConnectButton MainList LatestLabel TestRadios
        EchoTestRadio SendPairsRadio)
  set(Pattern "name=\"${Name}\">[ \t\r\n]*<property name=\"geometry\">[ \t\r\n]*<rect><x>([0-9]+)</x><y>([0-9]+)</y><width>([0-9]+)</width><height>([0-9]+)</height></rect>")
  if(NOT Ui MATCHES "${Pattern}")
    message(FATAL_ERROR "${UI}: no geometry for ${Name}")
  endif()
  string(APPEND Body "constexpr TPlace ${Name}{${CMAKE_MATCH_1}, ${CMAKE_MATCH_2}, ${CMAKE_MATCH_3}, ${CMAKE_MATCH_4}};\n")
endforeach()
file(WRITE "${OUT}.new" "#pragma once
// Made from the window description by cmake/WindowLayout.cmake: do not edit.
// Each control's left, top, width and height in pixels at 96 dpi; the form's
// is its client area. The radio buttons sit inside TestRadios.

namespace layout {

struct TPlace {
    int Left, Top, Width, Height;
};

${Body}
} // namespace layout
")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
