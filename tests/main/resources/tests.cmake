# The Windows executable's resources, read back with python3-pefile.
if(BRENVALE_LAYER STREQUAL "win32")
    add_test(NAME windows_resources
             COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/check_resources.py $<TARGET_FILE:brenvale-setup>)
endif()
