# The control client (IMbcClient over any byte transport). Included from the
# parent folder after add_subdirectory(MbcClient), when there is one: the
# folder's own library then holds the client's sources through its glob and
# gets the client's dependencies here. Without it the client over a given
# transport (ClientOver.h) is a library of its own; CreateClient, which needs
# the folder's transport factory, is left out.
set(mbc_client_deps MediaBridgeControlMbcDispatch MediaBridgeControlDataTypes MediaBridgeControl MbProtocol iCore
  ZevLogV2 ZevMeta Utils ESS Platform Boost::headers)
if(TARGET MediaBridgeControlMbcClient)
  target_link_libraries(MediaBridgeControlMbcClient PUBLIC ${mbc_client_deps})
  add_library(MediaBridgeControlClient ALIAS MediaBridgeControlMbcClient)
else()
  add_library(MediaBridgeControlClient STATIC ${CMAKE_CURRENT_LIST_DIR}/Client.cpp)
  target_include_directories(MediaBridgeControlClient PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(MediaBridgeControlClient PUBLIC ${mbc_client_deps})
  target_precompile_headers(MediaBridgeControlClient PRIVATE ${ZEV_PCH_HEADERS})
endif()
