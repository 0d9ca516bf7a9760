# The control client (IMbcClient over any byte transport), a library of its
# own next to the folder's transport factory. Included from the parent
# folder; its sources are listed here so that the folder's own glob is not
# needed for them.
add_library(MediaBridgeControlClient STATIC ${CMAKE_CURRENT_LIST_DIR}/Client.cpp)
target_include_directories(MediaBridgeControlClient PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(MediaBridgeControlClient PUBLIC MediaBridgeControlMbcDispatch MediaBridgeControlDataTypes
  MediaBridgeControl MbProtocol iCore ZevLogV2 ZevMeta Utils ESS Platform Boost::headers)
target_precompile_headers(MediaBridgeControlClient PRIVATE ${ZEV_PCH_HEADERS})
