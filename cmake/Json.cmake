# nlohmann's JSON library, header-only, from Debian's nlohmann-json3-dev, as
# the target portbench_json. The Windows builds take the same headers through
# a folder of their own in the build tree, so that nothing else of the host's
# /usr/include can reach a MinGW build.
if(WIN32)
  set(PORTBENCH_JSON_HEADERS /usr/include/nlohmann CACHE PATH "nlohmann-json's headers, for the Windows builds")
  if(NOT EXISTS ${PORTBENCH_JSON_HEADERS}/json.hpp)
    message(FATAL_ERROR "no nlohmann/json.hpp in ${PORTBENCH_JSON_HEADERS}: scripts/setup installs nlohmann-json3-dev")
  endif()
  file(COPY ${PORTBENCH_JSON_HEADERS} DESTINATION ${CMAKE_BINARY_DIR}/json-include)
  add_library(portbench_json INTERFACE)
  target_include_directories(portbench_json SYSTEM INTERFACE ${CMAKE_BINARY_DIR}/json-include)
else()
  find_package(nlohmann_json 3.11 REQUIRED)
  add_library(portbench_json INTERFACE)
  target_link_libraries(portbench_json INTERFACE nlohmann_json::nlohmann_json)
endif()
