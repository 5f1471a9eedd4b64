# JUCE 7's Linux window repaints from a timer that runs at the display's refresh rate (100 Hz
# where the display gives none) for as long as the window exists: an idle program still wakes
# two threads a hundred times a second. juce_linux_idle_repaint_timer.patch lets that timer sleep
# while there is nothing to paint and wakes it with the next repaint; a repaint painted at once
# (performAnyPendingRepaintsNow, as the breath meter's are) first takes the X server's word on
# the last paint and then lets the timer sleep again. It is applied to a copy of
# juce_gui_basics in the build tree, whose sources then replace the installed ones; where it does
# not apply (another JUCE), the installed module is used as it is.

if (NOT CMAKE_SYSTEM_NAME STREQUAL "Linux" OR NOT TARGET juce_gui_basics)
    return()
endif()

set (quill_juce_patch "${CMAKE_CURRENT_LIST_DIR}/juce_linux_idle_repaint_timer.patch")
get_target_property (quill_juce_modules juce_gui_basics INTERFACE_JUCE_MODULE_PATH)
set (quill_juce_copy "${CMAKE_BINARY_DIR}/juce_patched")
set (quill_juce_stamp "${quill_juce_copy}/applied.stamp")
set_property (DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${quill_juce_patch}")

if (NOT EXISTS "${quill_juce_stamp}" OR "${quill_juce_patch}" IS_NEWER_THAN "${quill_juce_stamp}")
    file (REMOVE_RECURSE "${quill_juce_copy}")
    file (COPY "${quill_juce_modules}/juce_gui_basics" DESTINATION "${quill_juce_copy}")
    find_program (QUILL_PATCH_PROGRAM patch)
    set (quill_juce_result 1)

    if (QUILL_PATCH_PROGRAM)
        execute_process (
            COMMAND "${QUILL_PATCH_PROGRAM}" -p1 --forward --batch --silent -i "${quill_juce_patch}"
            WORKING_DIRECTORY "${quill_juce_copy}/juce_gui_basics"
            RESULT_VARIABLE quill_juce_result
            OUTPUT_VARIABLE quill_juce_output
            ERROR_VARIABLE quill_juce_output)
    endif()

    if (NOT quill_juce_result EQUAL 0)
        message (WARNING "The idle repaint timer patch does not apply to this JUCE (${quill_juce_output}); "
                         "the window's repaint timer will run while idle")
        file (REMOVE_RECURSE "${quill_juce_copy}")
        return()
    endif()

    file (TOUCH "${quill_juce_stamp}")
endif()

get_target_property (quill_juce_sources juce_gui_basics INTERFACE_SOURCES)
string (REPLACE "${quill_juce_modules}/juce_gui_basics/" "${quill_juce_copy}/juce_gui_basics/" quill_juce_sources "${quill_juce_sources}")
set_target_properties (juce_gui_basics PROPERTIES INTERFACE_SOURCES "${quill_juce_sources}")
message (STATUS "JUCE: juce_gui_basics built with the idle repaint timer patch")
