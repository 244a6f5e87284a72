# The real program without a window: on the host with no display, on Windows under Wine.
if(BRENVALE_LAYER STREQUAL "host")
    add_test(NAME program_startup COMMAND "${BRENVALE_PYTHON}" "${CMAKE_CURRENT_LIST_DIR}/run_program_test.py"
             $<TARGET_FILE:brenvale-setup>)
else()
    add_test(NAME program_startup_wine COMMAND "${BRENVALE_PYTHON}" "${CMAKE_CURRENT_LIST_DIR}/run_program_test.py"
             "${PROJECT_SOURCE_DIR}/scripts/wine-run.sh" $<TARGET_FILE:brenvale-setup>)
endif()
