# The server's rules that need no running server.
mirrowby_add_test(test_guess_limits unit/GuessLimitsTest.cpp ${CMAKE_SOURCE_DIR}/server/GuessLimits.cpp
    LABELS unit server)
