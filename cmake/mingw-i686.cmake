# 32-bit Windows: the design's own platform (the windows preset).
set(PORTBENCH_MINGW_CPU i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
