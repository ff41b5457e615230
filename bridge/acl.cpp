/*
 * Decides whether a page's bridge call may run a command. classify compares the call URL with the
 * origins the shell serves itself and turns it into a CallOrigin. resolve filters the table's
 * denials and grants for a command by that origin and by window or web view label. scopes_for then
 * gathers the scope lists of the grants resolve kept, plus the plugin's global scope. The pointers
 * resolve returns point into the table, so the table must outlive them and any scopes_for call
 * that uses them.
 */
#include "bridge/acl.hpp"

#include "base/glob.hpp"
#include "base/url_pattern.hpp"

namespace mv::bridge {

namespace {

// Exact tuple comparison: a URL with no host never matches, and the ports are compared as
// optionals, so "localhost:8080" differs from a "localhost" whose port is nullopt.
bool same_tuple(const Url& a, std::string_view scheme, std::string_view host,
                std::optional<std::uint16_t> port) {
  return a.scheme() == scheme && a.host() && *a.host() == host && a.port() == port;
}

// A local entry applies only to local callers, and a remote entry only to remote callers whose URL
// matches its pattern, so a local page never matches a URL-pattern entry.
bool origin_matches(const PermissionGrant& grant, const CallOrigin& origin) {
  if (grant.local) return origin.local;
  return !origin.local && url_pattern_matches(grant.url_pattern, origin.url);
}

// True as soon as one pattern matches; an empty list matches nothing.
bool any_glob(const std::vector<std::string>& patterns, std::string_view text) {
  for (const auto& p : patterns)
    if (glob::matches(p, text)) return true;
  return false;
}

}  // namespace

LocalOrigins LocalOrigins::for_app(std::string_view os_name, bool use_https_scheme,
                                   std::string_view frontend_dist) {
  LocalOrigins o;
  o.os_name = std::string(os_name);
  o.use_https_scheme = use_https_scheme;
  // A front end given as a folder is served by the shell under its own scheme; only a
  // front end given as a URL adds an origin.
  if (auto u = Url::parse(frontend_dist); u && (u->scheme() == "http" || u->scheme() == "https"))
    o.frontend = *u;
  return o;
}

// Local means an origin the shell answers itself on this platform, compared as parsed
// (scheme, host, port) tuples: the same host name under another scheme or port is a
// page served from the network, and remote.
CallOrigin classify(const Url& call_url, const LocalOrigins& local) {
  CallOrigin origin{false, call_url};
  for (std::string_view scheme : kServedSchemes) {
    const bool served = local.os_name == "windows"
                            ? same_tuple(call_url, local.use_https_scheme ? "https" : "http",
                                         std::string(scheme) + ".localhost", std::nullopt)
                            : same_tuple(call_url, scheme, "localhost", std::nullopt);
    if (served) origin.local = true;
  }
  // Compared field by field, with the host optionals compared directly rather than through
  // same_tuple.
  if (local.frontend && call_url.scheme() == local.frontend->scheme() &&
      call_url.host() == local.frontend->host() && call_url.port() == local.frontend->port())
    origin.local = true;
  return origin;
}

std::vector<const PermissionGrant*> resolve(const PagePermissionTable& table,
                                            std::string_view command, std::string_view window_label,
                                            std::string_view webview_label,
                                            const CallOrigin& origin) {
  // A matching denial refuses the call whatever the labels, before any grant is looked at; denials
  // are never filtered by window or web view.
  if (auto d = table.denied.find(command); d != table.denied.end())
    for (const auto& denial : d->second)
      if (origin_matches(denial, origin)) return {};
  std::vector<const PermissionGrant*> kept;
  auto a = table.allowed.find(command);
  if (a == table.allowed.end()) return kept;
  // A grant applies only when its origin matches and at least one web view or window glob matches;
  // a grant with both lists empty never applies.
  for (const auto& grant : a->second)
    if (origin_matches(grant, origin) &&
        (any_glob(grant.webviews, webview_label) || any_glob(grant.windows, window_label)))
      kept.push_back(&grant);
  return kept;
}

app::CallScopes scopes_for(const PagePermissionTable& table, std::string_view plugin,
                           const std::vector<const PermissionGrant*>& grants) {
  app::CallScopes scopes;
  for (const auto* grant : grants) {
    // A grant without a scope name, or naming a scope absent from the table, adds nothing. Lists
    // from several grants are appended in grant order, duplicates kept.
    if (!grant->scope) continue;
    auto it = table.command_scopes.find(*grant->scope);
    if (it == table.command_scopes.end()) continue;
    scopes.command_allow.insert(scopes.command_allow.end(), it->second.allow.begin(),
                                it->second.allow.end());
    scopes.command_deny.insert(scopes.command_deny.end(), it->second.deny.begin(),
                               it->second.deny.end());
  }
  // The plugin's global scope is filled even when no grant was passed in.
  if (auto it = table.global_scopes.find(plugin); it != table.global_scopes.end()) {
    scopes.global_allow = it->second.allow;
    scopes.global_deny = it->second.deny;
  }
  return scopes;
}

bool url_pattern_matches(std::string_view pattern, const Url& url) {
  // The pattern is compiled again on every call.
  auto compiled = UrlPattern::parse(pattern);
  return compiled && compiled->matches(url);
}

}  // namespace mv::bridge
