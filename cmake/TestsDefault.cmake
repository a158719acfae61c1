# The tests need GoogleTest and Node.js, which only scripts/setup-deps.sh
# --tests installs. Unless -DTAVROLIN_TESTS=ON or OFF says otherwise, they are
# built when both are found, so that a plain build works on a machine set up
# for running the program only.
if(NOT DEFINED TAVROLIN_TESTS)
  find_package(GTest QUIET)
  find_program(NODE_EXECUTABLE node)
  if(GTest_FOUND AND NODE_EXECUTABLE)
    set(TAVROLIN_TESTS ON)
  else()
    set(TAVROLIN_TESTS OFF)
    message(NOTICE "Tests are not built: they need GoogleTest (libgtest-dev) and Node.js, "
                   "which scripts/setup-deps.sh --tests installs; -DTAVROLIN_TESTS=ON asks for them.")
  endif()
endif()
