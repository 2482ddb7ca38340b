# A prefix as Wine makes it, its user folders links to the home folder:
# the default silent install and the uninstall after it, run as a script
# in a prefix of its own.
add_test(NAME ${suite}_wine_made_prefix
         COMMAND bash ${dir}/wine_made_prefix.sh $<TARGET_FILE:VANTIRO_Setup>
                 ${VANTIRO_TEST_PREFIXES}/${suite}_wine_made_prefix)
set_tests_properties(${suite}_wine_made_prefix PROPERTIES TIMEOUT 600)
