# Reads the window description (MainUnit.ui), which the Qt window is built
# from, and writes the places and captions of its controls as a C++ header
# for the Win32 window and the companion's default ports: one description of
# the window for all of them.
#   cmake -DUI=MainUnit.ui -DOUT=WindowLayout.h -P WindowLayout.cmake
file(READ "${UI}" Ui)
set(Body "")
foreach(Name TMainForm Label2 OutPortEdit InPortEdit Label1 ConnectButton MainList LatestLabel TestRadios
        EchoTestRadio SendPairsRadio)
  set(Pattern "name=\"${Name}\">[ \t\r\n]*<property name=\"geometry\">[ \t\r\n]*<rect><x>([0-9]+)</x><y>([0-9]+)</y><width>([0-9]+)</width><height>([0-9]+)</height></rect>")
  if(NOT Ui MATCHES "${Pattern}")
    message(FATAL_ERROR "${UI}: no geometry for ${Name}")
  endif()
  set(Place "${CMAKE_MATCH_1}, ${CMAKE_MATCH_2}, ${CMAKE_MATCH_3}, ${CMAKE_MATCH_4}")
  # The control's own properties: up to its first child or its end.
  string(FIND "${Ui}" "name=\"${Name}\">" At)
  string(SUBSTRING "${Ui}" ${At} -1 Own)
  string(SUBSTRING "${Own}" 1 -1 Own)
  foreach(Stop "<widget" "</widget>")
    string(FIND "${Own}" "${Stop}" End)
    if(NOT End EQUAL -1)
      string(SUBSTRING "${Own}" 0 ${End} Own)
    endif()
  endforeach()
  set(Text "")
  if(Own MATCHES "<property name=\"(text|title|windowTitle)\">[ \t\r\n]*<string[^>]*>([^<]*)</string>")
    set(Text "${CMAKE_MATCH_2}")
  endif()
  if(Text MATCHES "[\"\\&]")
    message(FATAL_ERROR "${UI}: ${Name}'s caption needs escaping this script does not do: ${Text}")
  endif()
  string(APPEND Body "constexpr TPlace ${Name}{${Place}, \"${Text}\"};\n")
endforeach()
file(WRITE "${OUT}.new" "#pragma once
// Made from the window description by cmake/WindowLayout.cmake: do not edit.
// Each control's left, top, width and height in pixels at 96 dpi, and its
// caption as designed (UTF-8); the form's place is its client area. The radio
// buttons sit inside TestRadios.

namespace layout {

struct TPlace {
    int Left, Top, Width, Height;
    const char* Text;
};

${Body}
} // namespace layout
")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
