#pragma once
// Page scripts from bridge/js/, embedded at build time (embed_js.cmake). Templates carry
// placeholders "__TEMPLATE_<name>__" that scripts.cpp fills in.
#include <string_view>

namespace mv::bridge::js {

extern const std::string_view message_route;
extern const std::string_view bootstrap;
extern const std::string_view payload_encoder;
extern const std::string_view transport;
extern const std::string_view metadata;
extern const std::string_view main;
extern const std::string_view path;
extern const std::string_view event;
extern const std::string_view event_remover;
extern const std::string_view event_listen;
extern const std::string_view drag_region;

}  // namespace mv::bridge::js