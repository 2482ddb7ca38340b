# The suite again as root without DAC override, where folders can be
# unreadable to it (the plain run leaves those tests out).
set_tests_properties(${suite} PROPERTIES ENVIRONMENT "GTEST_FILTER=-WithoutDacOverride.*")
add_test(NAME ${suite}_without_dac_override
         COMMAND bash ${CMAKE_SOURCE_DIR}/tests/support/without_dac_override.sh
                 ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${target}> --gtest_color=no
                 --gtest_filter=WithoutDacOverride.*)
set_tests_properties(${suite}_without_dac_override PROPERTIES TIMEOUT 300)
