# A program that loads LiveKit's client core provides the Node functions the library imports
# (empty) and exports them, or the library does not load.
function(veskar_provide_livekit_imports target)
  if(VESKAR_HAVE_LIVEKIT)
    target_sources(${target} PRIVATE ${VESKAR_LIVEKIT_STUBS})
    set_target_properties(${target} PROPERTIES ENABLE_EXPORTS ON)
    target_link_libraries(${target} PRIVATE veskar_livekit)
  endif()
endfunction()
