# The build's container check tool, run by check_tool_test.cpp.
add_dependencies(${target} vantiro_check_payload)
