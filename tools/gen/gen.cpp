// Build-time generator: turns a shell configuration file and its front-end folder into
// C++ code — the ShellSettings record filled field by field, and the embedded assets,
// Brotli-compressed.
//
//   marrowvale-gen <config.json> <out.cpp> <dev|release> [<depfile>]
//
// "dev" makes the windows load the development URL instead of their own.
//
// Values that the shell must validate at start-up (version, URLs) are passed through
// unchecked, so that a bad value is reported by the shell the way players would see it.
#include <brotli/encode.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

[[noreturn]] void die(const std::string& m) {
  std::cerr << "marrowvale-gen: " << m << "\n";
  std::exit(1);
}

std::string cpp_string(const std::string& s) {
  // A raw string cannot hold every text; escape byte by byte instead.
  std::string out = "std::string(\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f && c != '?') {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  out += "\", " + std::to_string(s.size()) + ")";
  return out;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) die("cannot read " + p.string());
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string config_path_arg(const char* p) { return fs::absolute(p).string(); }

std::string html_escape(const std::string& s) {
  std::string o;
  for (char c : s) {
    switch (c) {
      case '&':
        o += "&amp;";
        break;
      case '<':
        o += "&lt;";
        break;
      case '>':
        o += "&gt;";
        break;
      case '"':
        o += "&quot;";
        break;
      default:
        o += c;
    }
  }
  return o;
}

std::string brotli(const std::string& in) {
  size_t out_size = BrotliEncoderMaxCompressedSize(in.size());
  if (out_size == 0) out_size = in.size() + 1024;
  std::string out(out_size, '\0');
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, in.size(),
                             reinterpret_cast<const uint8_t*>(in.data()), &out_size,
                             reinterpret_cast<uint8_t*>(out.data())))
    die("brotli compression failed");
  out.resize(out_size);
  return out;
}

// camelCase configuration keys of a window definition -> C++ member and kind.
enum class Kind { Str, Bool, Num, OptNum, OptBool, OptStr, Json };
struct Field {
  const char* key;
  const char* member;
  Kind kind;
};
const Field kWindowFields[] = {
    {"label", "label", Kind::Str},
    {"create", "create", Kind::Bool},
    {"url", "url", Kind::Str},
    {"title", "title", Kind::Str},
    {"width", "width", Kind::Num},
    {"height", "height", Kind::Num},
    {"minWidth", "min_width", Kind::OptNum},
    {"minHeight", "min_height", Kind::OptNum},
    {"maxWidth", "max_width", Kind::OptNum},
    {"maxHeight", "max_height", Kind::OptNum},
    {"x", "x", Kind::OptNum},
    {"y", "y", Kind::OptNum},
    {"center", "center", Kind::Bool},
    {"maximized", "maximized", Kind::Bool},
    {"fullscreen", "fullscreen", Kind::Bool},
    {"resizable", "resizable", Kind::Bool},
    {"maximizable", "maximizable", Kind::Bool},
    {"minimizable", "minimizable", Kind::Bool},
    {"closable", "closable", Kind::Bool},
    {"visible", "visible", Kind::Bool},
    {"focus", "focus", Kind::Bool},
    {"focusable", "focusable", Kind::Bool},
    {"decorations", "decorations", Kind::Bool},
    {"shadow", "shadow", Kind::Bool},
    {"transparent", "transparent", Kind::Bool},
    {"alwaysOnTop", "always_on_top", Kind::Bool},
    {"alwaysOnBottom", "always_on_bottom", Kind::Bool},
    {"visibleOnAllWorkspaces", "visible_on_all_workspaces", Kind::Bool},
    {"contentProtected", "content_protected", Kind::Bool},
    {"skipTaskbar", "skip_taskbar", Kind::Bool},
    {"noRedirectionBitmap", "no_redirection_bitmap", Kind::Bool},
    {"dragDropEnabled", "drag_drop_enabled", Kind::Bool},
    {"zoomHotkeysEnabled", "zoom_hotkeys_enabled", Kind::Bool},
    {"useHttpsScheme", "use_https_scheme", Kind::Bool},
    {"incognito", "incognito", Kind::Bool},
    {"browserExtensionsEnabled", "browser_extensions_enabled", Kind::Bool},
    {"javascriptDisabled", "javascript_disabled", Kind::Bool},
    {"allowLinkPreview", "allow_link_preview", Kind::Bool},
    {"generalAutofillEnabled", "general_autofill_enabled", Kind::Bool},
    {"devtools", "devtools", Kind::OptBool},
    {"additionalBrowserArgs", "additional_browser_args", Kind::OptStr},
    {"userAgent", "user_agent", Kind::OptStr},
    {"backgroundColor", "background_color", Kind::OptStr},
    {"theme", "theme", Kind::OptStr},
    {"windowClassname", "window_classname", Kind::OptStr},
    {"parent", "parent", Kind::OptStr},
    {"proxyUrl", "proxy_url", Kind::OptStr},
    {"dataDirectory", "data_directory", Kind::OptStr},
    {"dataStoreIdentifier", "data_store_identifier", Kind::OptStr},
    {"backgroundThrottling", "background_throttling", Kind::OptBool},
    {"preventOverflow", "prevent_overflow", Kind::OptBool},
    {"windowEffects", "window_effects", Kind::Json},
    {"titleBarStyle", "title_bar_style", Kind::Str},
    {"scrollBarStyle", "scroll_bar_style", Kind::Str},
};

std::string num(double v) {
  std::ostringstream s;
  s.precision(17);
  s << v;
  std::string t = s.str();
  if (t.find_first_of(".eE") == std::string::npos) t += ".0";
  return t;
}

void emit_window(std::ostream& o, const json& w, const std::string& where) {
  if (!w.is_object()) die(where + ": a window definition must be an object");
  o << "  {\n    WindowDefinition w;\n";
  for (auto it = w.begin(); it != w.end(); ++it) {
    const Field* f = nullptr;
    for (const auto& c : kWindowFields)
      if (it.key() == c.key) f = &c;
    const json& v = it.value();
    if (!f) {
      o << "    w.extra[" << cpp_string(it.key()) << "] = nlohmann::json::parse("
        << cpp_string(v.dump()) << ");\n";
      continue;
    }
    auto bad = [&](const char* what) { die(where + "." + it.key() + ": expected " + what); };
    std::string lhs = std::string("    w.") + f->member + " = ";
    switch (f->kind) {
      case Kind::Str:
        if (!v.is_string()) bad("a string");
        o << lhs << cpp_string(v.get<std::string>()) << ";\n";
        break;
      case Kind::Bool:
        if (!v.is_boolean()) bad("a boolean");
        o << lhs << (v.get<bool>() ? "true" : "false") << ";\n";
        break;
      case Kind::Num:
        if (!v.is_number()) bad("a number");
        o << lhs << num(v.get<double>()) << ";\n";
        break;
      case Kind::OptNum:
        if (v.is_null()) break;
        if (!v.is_number()) bad("a number");
        o << lhs << num(v.get<double>()) << ";\n";
        break;
      case Kind::OptBool:
        if (v.is_null()) break;
        if (!v.is_boolean()) bad("a boolean");
        o << lhs << (v.get<bool>() ? "true" : "false") << ";\n";
        break;
      case Kind::OptStr:
        if (v.is_null()) break;
        if (!v.is_string()) bad("a string");
        o << lhs << cpp_string(v.get<std::string>()) << ";\n";
        break;
      case Kind::Json:
        if (v.is_null()) break;
        o << lhs << "nlohmann::json::parse(" << cpp_string(v.dump()) << ");\n";
        break;
    }
  }
  o << "    s.windows.push_back(std::move(w));\n  }\n";
}

const json* at(const json& j, std::initializer_list<const char*> path) {
  const json* cur = &j;
  for (const char* k : path) {
    if (!cur->is_object()) return nullptr;
    auto it = cur->find(k);
    if (it == cur->end()) return nullptr;
    cur = &*it;
  }
  return cur;
}

std::string str_at(const json& j, std::initializer_list<const char*> path,
                   const std::string& def = "") {
  const json* v = at(j, path);
  if (!v || v->is_null()) return def;
  if (!v->is_string()) die("expected a string in the configuration");
  return v->get<std::string>();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5)
    die("usage: marrowvale-gen <config.json> <out.cpp> <dev|release> [<depfile>]");
  bool dev = std::string(argv[3]) == "dev";
  std::vector<std::string> inputs{config_path_arg(argv[1])};
  fs::path config_path = fs::absolute(argv[1]);
  json cfg;
  try {
    cfg = json::parse(read_file(config_path));
  } catch (const std::exception& e) {
    die(config_path.string() + ": " + e.what());
  }
  if (!cfg.is_object()) die("the configuration must be a JSON object");

  std::ostringstream o;
  o << "// Generated by marrowvale-gen from " << config_path.filename().string()
    << ". Do not edit.\n"
    << "#include <string>\n#include <nlohmann/json.hpp>\n#include "
       "\"shell/generated_settings.hpp\"\n\n"
    << "namespace mv::shell::generated {\n\n"
    << "using app::AssetTable;\nusing app::EmbeddedAsset;\nusing app::ShellSettings;\n"
    << "using platform::WindowDefinition;\n\nnamespace {\n";

  // ---- assets ----
  std::string dist = str_at(cfg, {"build", "frontendDist"}, "");
  std::map<std::string, std::string> assets;  // "/path" -> bytes
  std::string game_url;
  if (const json* ws = at(cfg, {"app", "windows"}); ws && ws->is_array()) {
    for (const auto& w : *ws)
      if (w.is_object() && w.value("label", "") == "main" && w.contains("url") &&
          w["url"].is_string())
        game_url = w["url"].get<std::string>();
  }
  if (!dist.empty()) {
    fs::path dir = config_path.parent_path() / dist;
    if (!fs::is_directory(dir)) die("frontendDist " + dir.string() + " is not a folder");
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(dir))
      if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
      std::string rel = "/" + fs::relative(f, dir).generic_string();
      std::string bytes = read_file(f);
      inputs.push_back(fs::absolute(f).string());
      if (f.extension() == ".html") {
        // The fallback page is made from the game page URL at build time.
        const std::string ph = "{{GAME_URL}}";
        for (auto pos = bytes.find(ph); pos != std::string::npos; pos = bytes.find(ph, pos))
          bytes.replace(pos, ph.size(), html_escape(game_url));
      }
      assets[rel] = std::move(bytes);
      std::cout << "marrowvale-gen: embedding " << rel << "\n";
    }
  }
  int n = 0;
  for (const auto& [path, bytes] : assets) {
    std::string c = brotli(bytes);
    o << "const unsigned char kAsset" << n++ << "[] = {";
    for (std::size_t i = 0; i < c.size(); ++i)
      o << (i % 24 == 0 ? "\n  " : "") << int(static_cast<unsigned char>(c[i])) << ",";
    o << "\n};\n";
  }
  o << "const AssetTable& asset_table() {\n  static const AssetTable table = {\n";
  n = 0;
  for (const auto& [path, bytes] : assets) {
    o << "    {" << cpp_string(path) << ", EmbeddedAsset{kAsset" << n << ", sizeof kAsset" << n
      << ", true}},\n";
    ++n;
  }
  o << "  };\n  return table;\n}\n\n}  // namespace\n\n";

  // ---- settings ----
  o << "ShellSettings raw_settings() {\n  ShellSettings s;\n";
  o << "  s.product_name = " << cpp_string(str_at(cfg, {"productName"})) << ";\n";
  o << "  s.version = " << cpp_string(str_at(cfg, {"version"}, "0.0.0")) << ";\n";
  o << "  s.identifier = " << cpp_string(str_at(cfg, {"identifier"})) << ";\n";
  if (const json* ws = at(cfg, {"app", "windows"})) {
    if (!ws->is_array()) die("app.windows must be an array");
    int i = 0;
    for (const auto& w : *ws) emit_window(o, w, "app.windows[" + std::to_string(i++) + "]");
  }
  if (const json* csp = at(cfg, {"app", "security", "csp"}); csp && csp->is_string())
    o << "  s.csp = " << cpp_string(csp->get<std::string>()) << ";\n";
  if (const json* fp = at(cfg, {"app", "security", "freezePrototype"}); fp && fp->is_boolean())
    o << "  s.freeze_prototype = " << (fp->get<bool>() ? "true" : "false") << ";\n";
  o << "  s.pattern = " << cpp_string(str_at(cfg, {"app", "security", "pattern"}, "brownfield"))
    << ";\n";
  if (const json* du = at(cfg, {"build", "devUrl"}); du && du->is_string())
    o << "  s.dev_url = " << cpp_string(du->get<std::string>()) << ";\n";
  o << "  s.frontend_dist = " << cpp_string(dist) << ";\n";
  if (const json* icons = at(cfg, {"bundle", "icon"}); icons && icons->is_array())
    for (const auto& i : *icons)
      if (i.is_string())
        o << "  s.bundle_icons.push_back(" << cpp_string(i.get<std::string>()) << ");\n";
  if (const json* pl = at(cfg, {"plugins"}))
    o << "  s.plugins = nlohmann::json::parse(" << cpp_string(pl->dump()) << ");\n";
  o << "  s.package.authors = " << cpp_string(str_at(cfg, {"package", "authors"})) << ";\n";
  o << "  s.package.description = " << cpp_string(str_at(cfg, {"package", "description"})) << ";\n";
  o << "  s.package.name = " << cpp_string(str_at(cfg, {"package", "name"})) << ";\n";
  o << "  s.sign_in_host = " << cpp_string(str_at(cfg, {"deployment", "signInHost"})) << ";\n";
  o << "  s.use_dev_url = " << (dev ? "s.dev_url.has_value()" : "false") << ";\n";
  o << "  s.assets = &asset_table();\n";
  o << "  return s;\n}\n\n}  // namespace mv::shell::generated\n";

  std::string text = o.str();
  if (argc == 5) {
    std::ofstream dep(argv[4], std::ios::trunc);
    dep << fs::absolute(argv[2]).string() << ":";
    for (const auto& i : inputs) {
      std::string esc;
      for (char c : i) {
        if (c == ' ' || c == '#') esc += '\\';
        esc += c;
      }
      dep << " " << esc;
    }
    dep << "\n";
  }
  fs::path out = argv[2];
  std::ofstream f(out, std::ios::binary | std::ios::trunc);
  f << text;
  if (!f) die("cannot write " + out.string());
  return 0;
}
