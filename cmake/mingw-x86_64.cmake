# 64-bit Windows (the windows64 preset): the same programs, for machines
# and Wines that run no 32-bit code.
set(PORTBENCH_MINGW_CPU x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
