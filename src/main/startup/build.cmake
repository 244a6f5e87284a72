# The setup hook's rounded-corner request goes to the Desktop Window Manager.
if(BRENVALE_LAYER STREQUAL "win32")
    target_link_libraries(brenvale_platform PUBLIC dwmapi)
endif()

# The program sits at the top of its build folder, where the README's commands run it.
set_target_properties(brenvale-setup PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}")
