# The server's rules that need no running server.
mirrowby_add_test(test_guess_limits unit/GuessLimitsTest.cpp LIBS dovetrail_parts LABELS unit server)
