# Builds the runnable program into dist/ beside the sources: configures build-dist/ (Release,
# without tests and benchmarks) on first use, builds it, and installs the program there with
# icon.ico and, on Windows, the Qt and other DLLs it needs.
#   cmake -P cmake/dist.cmake
# The generator is CMake's default, or the one named by the CMAKE_GENERATOR environment variable.
get_filename_component(zimbrel_source ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
set(zimbrel_build ${zimbrel_source}/build-dist)

if(NOT EXISTS ${zimbrel_build}/CMakeCache.txt)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${zimbrel_source} -B ${zimbrel_build} -DCMAKE_BUILD_TYPE=Release
            -DZIMBREL_BUILD_TESTS=OFF -DZIMBREL_BUILD_BENCH=OFF
    COMMAND_ERROR_IS_FATAL ANY)
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} --build ${zimbrel_build} --config Release --target dist
  COMMAND_ERROR_IS_FATAL ANY)
message(STATUS "Zimbrel is in ${zimbrel_source}/dist; packages: cd build-dist && cpack")
