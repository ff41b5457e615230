/*
 * Turns the generated raw configuration into the validated settings record: it parses the version,
 * the dev URL and each window's external URL, then attaches the permission table and the default
 * icon.
 */
#include "shell/settings.hpp"

#include "bridge/permissions.hpp"
#include "shell/default_icon.hpp"
#include "shell/generated_settings.hpp"

namespace mv::shell {

Result<app::ShellSettings> build_shell_settings() {
  app::ShellSettings s = generated::raw_settings();

  auto version = SemVer::parse(s.version);
  if (!version) return fail("invalid version `" + s.version + "`: " + version.error().message);
  s.parsed_version = *version;

  if (s.dev_url) {
    auto u = Url::parse(*s.dev_url);
    if (!u) return fail("invalid devUrl `" + *s.dev_url + "`: " + u.error().message);
    s.parsed_dev_url = *u;
  }
  // Only external window URLs are parsed, and only to reject bad ones; local paths such as
  // index.html go unchecked and no parsed value is kept.
  for (const auto& w : s.windows) {
    if (!w.url_is_external()) continue;
    if (auto u = Url::parse(w.url); !u)
      return fail("invalid url `" + w.url + "` of window \"" + w.label +
                  "\": " + u.error().message);
  }
  s.permissions = &bridge::shipped_permission_table();
  // No icon is not fatal: windows then get the window system's default.
  s.default_window_icon = load_default_window_icon();
  return s;
}

}  // namespace mv::shell
