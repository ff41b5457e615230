/*
 * Implements the opener plugin: a page script that turns certain link clicks into open_url calls,
 * and command handlers that check URLs against allow and deny scopes and reveal files in the file
 * manager. handle reads arguments on the calling thread, answers argument errors at once and
 * submits the actual work to the worker pool, which answers through the invocation's respond
 * callback. The open and reveal actions are injected functions, the system calls by default, so
 * they can be replaced.
 */
#include "state/opener/opener.hpp"

#include <map>

#include "app/app.hpp"
#include "app/args.hpp"
#include "base/glob.hpp"
#include "platform/system.hpp"

namespace mv::state {

namespace {

// One scope entry read from JSON: a glob pattern for the URL and an optional program name.
struct UrlScopeEntry {
  std::string url;
  std::optional<std::string> app;  // program rule; none means "only without `with`"
};

Result<UrlScopeEntry> read_entry(const nlohmann::json& v) {
  if (!v.is_object())
    return fail("error deserializing scope: " + app::args::type_mismatch(v, "struct Entry"));
  auto it = v.find("url");
  if (it == v.end()) return fail("error deserializing scope: missing field `url`");
  if (!it->is_string())
    return fail("error deserializing scope: " + app::args::type_mismatch(*it, "a string"));
  UrlScopeEntry e{it->get<std::string>(), std::nullopt};
  if (auto a = v.find("app"); a != v.end() && !a->is_null()) {
    if (!a->is_string())
      return fail("error deserializing scope: " + app::args::type_mismatch(*a, "a string"));
    e.app = a->get<std::string>();
  }
  return e;
}

bool entry_matches(const UrlScopeEntry& e, const std::string& url,
                   const std::optional<std::string>& with) {
  if (!glob::matches(e.url, url)) return false;
  if (!e.app) return !with.has_value();
  return with && *with == *e.app;
}

}  // namespace

ExternalOpener::ExternalOpener()
    : open_([](const std::string& t) { return sys::open(t); }),
      reveal_(
          [](const std::filesystem::path& folder, const std::vector<std::filesystem::path>& items) {
            return sys::reveal(folder, items);
          }) {}

ExternalOpener::ExternalOpener(OpenFn open, RevealFn reveal)
    : open_(std::move(open)), reveal_(std::move(reveal)) {}

// The script acts only on primary clicks that nobody has prevented, without meta or alt, inside an
// anchor that has an href, and only when the anchor's target is _blank or ctrl or shift is held;
// of those it keeps http, https, mailto and tel URLs, cancels the navigation and invokes
// plugin:opener|open_url with the parsed URL.
const char* ExternalOpener::link_click_script() {
  return "window.addEventListener('click',function(e){"
         "if(e.defaultPrevented||e.button!==0||e.metaKey||e.altKey)return;"
         "var a=e.composedPath().find(function(n){return n instanceof "
         "Node&&n.nodeName.toUpperCase()==='A'});"
         "if(!a||!a.href)return;"
         "if(a.getAttribute('target')!=='_blank'&&!e.ctrlKey&&!e.shiftKey)return;"
         "var u;try{u=new URL(a.href)}catch(_){return}"
         "if(['http:','https:','mailto:','tel:'].indexOf(u.protocol)<0)return;"
         "e.preventDefault();"
         "window.__KESTRIN_INTERNALS__.invoke('plugin:opener|open_url',{url:u})})";
}

std::vector<std::string> ExternalOpener::page_scripts(const app::ShellApp&) const {
  return {link_click_script()};
}

// Any matching deny entry refuses, and at least one matching allow entry is required, so with no
// allow entries every URL is refused. List order does not change the outcome, but one malformed
// entry fails the whole call before any matching.
Result<void> ExternalOpener::open_url(const app::CallScopes& scopes, const std::string& url,
                                      const std::optional<std::string>& with) {
  std::vector<UrlScopeEntry> allow, deny;
  for (const auto* list : {&scopes.command_allow, &scopes.global_allow})
    for (const auto& v : *list) {
      auto e = read_entry(v);
      if (!e) return std::unexpected(e.error());
      allow.push_back(std::move(*e));
    }
  for (const auto* list : {&scopes.command_deny, &scopes.global_deny})
    for (const auto& v : *list) {
      auto e = read_entry(v);
      if (!e) return std::unexpected(e.error());
      deny.push_back(std::move(*e));
    }
  bool denied = false, allowed = false;
  for (const auto& e : deny) denied = denied || entry_matches(e, url, with);
  for (const auto& e : allow) allowed = allowed || entry_matches(e, url, with);
  if (denied || !allowed)
    return fail("Not allowed to open url " + url + (with ? " with " + *with : std::string()));
  return open_(url);
}

Result<void> ExternalOpener::reveal_items(const std::vector<std::string>& paths) {
  namespace fs = std::filesystem;
  std::vector<fs::path> absolute;
  for (std::string p : paths) {
    if (p.rfind("\\\\?\\", 0) == 0) p.erase(0, 4);
    if (p.empty()) return fail("cannot make an empty path absolute");
    std::error_code ec;
    fs::path abs(p);
    if (!abs.is_absolute()) {
      // Made absolute the way the system's full-path call does it: joined to the current
      // folder and folded lexically ("." and ".." resolved by name, a trailing separator
      // dropped) before the file system is asked anything.
      abs = fs::absolute(abs, ec);
      if (ec) return std::unexpected(os_error(ec.value()));
      abs = abs.lexically_normal();
      if (!abs.has_filename() && abs != abs.root_path()) abs = abs.parent_path();
    }
    // An error while checking counts as a missing path.
    if (!fs::exists(abs, ec)) return fail("path doesn't exist");
    absolute.push_back(abs);
  }
  // std::map keeps the folders sorted, so reveals run in path order and the first failing one
  // stops the rest.
  std::map<fs::path, std::vector<fs::path>> groups;
  for (const auto& p : absolute) {
    auto parent = p.parent_path();
    if (parent.empty() || parent == p) return fail("Path doesn't have a parent: " + p.string());
    groups[parent].push_back(p);
  }
  for (const auto& [folder, items] : groups)
    if (auto r = reveal_(folder, items); !r) return r;
  return {};
}

// Returns true for the three commands it owns, each answered through respond, and false for any
// other command so the caller can look elsewhere.
bool ExternalOpener::handle(app::Invocation& inv) {
  if (inv.command == "open_url") {
    auto url = app::args::required<std::string>(inv, "url");
    if (!url) return inv.respond(app::BridgeResult::err_message(url.error().message)), true;
    auto with = app::args::optional<std::string>(inv, "with");
    if (!with) return inv.respond(app::BridgeResult::err_message(with.error().message)), true;
    // The closure holds copies of respond, the scopes and the arguments, so it no longer needs
    // inv; this is captured as a pointer, so the plugin must outlive the queued work.
    inv.app.workers().submit(
        [this, respond = inv.respond, scopes = inv.scopes, url = *url, with = *with] {
          auto r = open_url(scopes, url, with);
          respond(r ? app::BridgeResult::ok(nullptr)
                    : app::BridgeResult::err_message(r.error().message));
        });
    return true;
  }
  if (inv.command == "reveal_item_in_dir") {
    auto paths = app::args::required<std::vector<std::string>>(inv, "paths");
    if (!paths) return inv.respond(app::BridgeResult::err_message(paths.error().message)), true;
    inv.app.workers().submit([this, respond = inv.respond, paths = *paths] {
      auto r = reveal_items(paths);
      respond(r ? app::BridgeResult::ok(nullptr)
                : app::BridgeResult::err_message(r.error().message));
    });
    return true;
  }
  if (inv.command == "open_path") {
    // Registered for completeness; no page is granted it and no path scope exists, so
    // every path is refused.
    auto path = app::args::required<std::string>(inv, "path");
    if (!path) return inv.respond(app::BridgeResult::err_message(path.error().message)), true;
    auto with = app::args::optional<std::string>(inv, "with");
    if (!with) return inv.respond(app::BridgeResult::err_message(with.error().message)), true;
    // with is an optional inside a Result, hence **with for the program name.
    inv.respond(app::BridgeResult::err_message("Not allowed to open path " + *path +
                                               (*with ? " with " + **with : std::string())));
    return true;
  }
  return false;
}

}  // namespace mv::state
