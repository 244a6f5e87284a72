# The unit tests read the program's own compiled-in context.
target_link_libraries(brenvale_tests PRIVATE brenvale_app_context_main)

# The build-time page and icon embedding (the one tool serves both builds).
if(BRENVALE_LAYER STREQUAL "host")
    add_test(NAME embed_app_context_tool
             COMMAND "${BRENVALE_PYTHON}" -m unittest -v embed_app_context_test
             WORKING_DIRECTORY "${CMAKE_CURRENT_LIST_DIR}")
    set_tests_properties(embed_app_context_tool PROPERTIES
                         ENVIRONMENT "PYTHONPATH=${PROJECT_SOURCE_DIR}/tools;PYTHONDONTWRITEBYTECODE=1" TIMEOUT 60)
endif()
