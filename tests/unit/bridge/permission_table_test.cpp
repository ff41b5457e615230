/*
 * Checks the permission table the shell ships with against a list written out here. Each granted
 * command key, built as "plugin:<group>|<name>", must have exactly one grant with local set, a
 * window list of just "main", no webviews and no scope. The tests also check the opener group's
 * global URL scope, and that the catalogue names permission sets for commands that are never
 * granted.
 */
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "bridge/permissions.hpp"

namespace mv {
namespace {

// The shipped table, group by group, exactly as the shell must grant it.
const std::pair<const char*, const char*> kGroups[] = {
    {"app",
     "bundle_type identifier name register_listener remove_listener supports_multiple_windows "
     "kestrin_version version"},
    {"event", "emit emit_to listen unlisten"},
    {"image", "from_bytes from_path new rgba size"},
    {"menu",
     "append create_default get insert is_checked is_enabled items new popup prepend remove "
     "remove_at "
     "set_accelerator set_as_app_menu set_as_help_menu_for_nsapp set_as_window_menu "
     "set_as_windows_menu_for_nsapp set_checked set_enabled set_icon set_text text"},
    {"opener", "open_url reveal_item_in_dir"},
    {"path", "basename dirname extname is_absolute join normalize resolve resolve_directory"},
    {"process", "restart"},
    {"resources", "close"},
    {"tray",
     "get_by_id new remove_by_id set_icon set_icon_as_template set_icon_with_as_template set_menu "
     "set_show_menu_on_left_click set_temp_dir_path set_title set_tooltip set_visible"},
    {"updater", "check download download_and_install install"},
    {"webview", "get_all_webviews internal_toggle_devtools webview_position webview_size"},
    {"window-state", "filename restore_state save_window_state"},
    {"window",
     "activity_name available_monitors current_monitor cursor_position destroy get_all_windows "
     "inner_position inner_size internal_toggle_maximize is_always_on_top is_closable is_decorated "
     "is_enabled is_focused is_fullscreen is_maximizable is_maximized is_minimizable is_minimized "
     "is_resizable is_visible monitor_from_point outer_position outer_size primary_monitor "
     "scale_factor "
     "scene_identifier set_fullscreen set_title theme title"},
};

TEST(ShippedPermissionTable, GrantsExactlyTheListedCommandsToLocalMainOnly) {
  std::set<std::string> expected;
  // Names are split on whitespace by stream extraction, so a trailing space inside a literal
  // matters: without the one after "remove_at", the next literal would join it as
  // "remove_atset_accelerator".
  for (const auto& [group, names] : kGroups) {
    std::istringstream in(names);
    for (std::string name; in >> name;)
      expected.insert("plugin:" + std::string(group) + "|" + name);
  }
  // Guards the list itself: two names glued together by a missing space still form a valid set,
  // but one entry short of 105.
  ASSERT_EQ(expected.size(), 105u);

  const auto& table = bridge::shipped_permission_table();
  std::set<std::string> actual;
  // Each allowed key must carry exactly one grant; the ASSERT ends the test at the first key that
  // breaks this, before front() reads it.
  for (const auto& [key, grants] : table.allowed) {
    actual.insert(key);
    ASSERT_EQ(grants.size(), 1u) << key;
    const auto& g = grants.front();
    EXPECT_TRUE(g.local) << key;
    EXPECT_EQ(g.windows, std::vector<std::string>{"main"}) << key;
    EXPECT_TRUE(g.webviews.empty()) << key;
    EXPECT_FALSE(g.scope.has_value()) << key;
  }
  // Comparing whole sets catches both an extra granted command and a missing one.
  EXPECT_EQ(actual, expected);
  // With nothing denied, no per-command scopes and application_permissions off, the allowed map
  // above is the whole of what the table grants.
  EXPECT_TRUE(table.denied.empty());
  EXPECT_TRUE(table.command_scopes.empty());
  EXPECT_FALSE(table.application_permissions);
}

TEST(ShippedPermissionTable, OpenerGlobalScopeHasItsFourUrlsInOrder) {
  const auto& table = bridge::shipped_permission_table();
  // Exactly one group has a global scope, and the at() call below requires that group to be
  // opener.
  ASSERT_EQ(table.global_scopes.size(), 1u);
  const auto& opener = table.global_scopes.at("opener");
  std::vector<nlohmann::json> expected = {
      {{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}}};
  // allow is compared as a vector, so the same four patterns in another order fail.
  EXPECT_EQ(opener.allow, expected);
  EXPECT_TRUE(opener.deny.empty());
}

TEST(ShippedPermissionTable, CatalogueNamesSetsForUngrantedCommandsToo) {
  const auto& cat = bridge::shipped_permission_table().catalogue;
  // The catalogue maps a group, then a set name, to the command keys that set covers, and it
  // includes deny sets.
  EXPECT_EQ(cat.at("process").at("allow-exit"), std::vector<std::string>{"plugin:process|exit"});
  EXPECT_EQ(cat.at("window").at("deny-start-dragging"),
            std::vector<std::string>{"plugin:window|start_dragging"});
  EXPECT_EQ(cat.at("window-state").at("allow-save-window-state"),
            std::vector<std::string>{"plugin:window-state|save_window_state"});
  // Process exit has a catalogue entry but no grant, so an entry in the catalogue grants nothing
  // by itself.
  EXPECT_FALSE(bridge::shipped_permission_table().allowed.contains("plugin:process|exit"));
}

}  // namespace
}  // namespace mv
