# The real program without a window, on the host with no display (the Windows executable
# under Wine: tests/main/windows_executable/).
if(BRENVALE_LAYER STREQUAL "host")
    add_test(NAME program_startup COMMAND "${BRENVALE_PYTHON}" "${CMAKE_CURRENT_LIST_DIR}/run_program_test.py"
             $<TARGET_FILE:brenvale-setup>)
endif()
