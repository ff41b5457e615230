/*
 * Parses the updater section, from either nlohmann JSON type, into UpdaterSettings. It accepts
 * camelCase keys and, for the flags and the windows fields, kebab-case aliases, and it stops at
 * the first error. Fields are read in a fixed order: endpoints, the five flags, windows, then
 * pubkey. So a section with both a bad flag and no pubkey reports the flag. Keys that are never
 * looked up are ignored. The https rule on endpoints is checked last, once every field has parsed.
 */
#include "update/settings.hpp"

#include "update/json_read.hpp"

namespace mv::update {
namespace {

using json_read::duplicate_field;
using json_read::invalid_type;
using json_read::missing_field;

// Finds `key` or its kebab-case `alias` in `object`; both present is a duplicate.
template <class J>
Result<const J*> lookup(const J& object, const char* key, const char* alias = nullptr) {
  auto it = object.find(key);
  auto alt = alias ? object.find(alias) : object.end();
  // Both spellings present, such as installMode and install-mode, is an error naming the camelCase
  // key.
  if (it != object.end() && alt != object.end()) return std::unexpected(duplicate_field(key));
  if (it != object.end()) return &*it;
  if (alt != object.end()) return &*alt;
  // A null pointer means absent, and callers keep their default.
  return static_cast<const J*>(nullptr);
}

// An absent flag leaves out untouched, so its false default stays. An explicit null is not a
// boolean and fails.
template <class J>
Result<void> read_flag(const J& object, const char* key, const char* alias, bool& out) {
  auto v = lookup(object, key, alias);
  if (!v) return std::unexpected(v.error());
  if (!*v) return {};
  if (!(*v)->is_boolean()) return std::unexpected(invalid_type(**v, "a boolean"));
  out = (*v)->template get<bool>();
  return {};
}

template <class J>
Result<std::vector<std::string>> read_strings(const J& v) {
  if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
  std::vector<std::string> out;
  for (const auto& item : v) {
    if (!item.is_string()) return std::unexpected(invalid_type(item, "a string"));
    out.push_back(item.template get<std::string>());
  }
  return out;
}

template <class J>
Result<WindowsUpdaterSettings> read_windows(const J& v) {
  if (!v.is_object()) return std::unexpected(invalid_type(v, "struct WindowsConfig"));
  WindowsUpdaterSettings out;
  auto mode = lookup(v, "installMode", "install-mode");
  if (!mode) return std::unexpected(mode.error());
  if (*mode) {
    const J& m = **mode;
    if (!m.is_string()) return std::unexpected(invalid_type(m, "a string"));
    const auto text = m.template get<std::string>();
    // Matched exactly and case-sensitively: "Quiet" fails. An absent installMode keeps passive.
    if (text == "basicUi")
      out.install_mode = InstallMode::basic_ui;
    else if (text == "quiet")
      out.install_mode = InstallMode::quiet;
    else if (text == "passive")
      out.install_mode = InstallMode::passive;
    else
      return fail("unknown variant `" + text + "`, expected one of `basicUi`, `quiet`, `passive`");
  }
  auto args = lookup(v, "installerArgs", "installer-args");
  if (!args) return std::unexpected(args.error());
  if (*args) {
    auto list = read_strings(**args);
    if (!list) return std::unexpected(list.error());
    out.installer_args = std::move(*list);
  }
  return out;
}

template <class J>
Result<UpdaterSettings> read(const J& section) {
  if (!section.is_object()) return std::unexpected(invalid_type(section, "struct UpdaterSettings"));
  UpdaterSettings s;

  // endpoints has no alias, and an absent list leaves no endpoints.
  auto endpoints = lookup(section, "endpoints");
  if (!endpoints) return std::unexpected(endpoints.error());
  if (*endpoints) {
    auto texts = read_strings(**endpoints);
    if (!texts) return std::unexpected(texts.error());
    for (const auto& text : *texts) {
      // Each text must parse as a URL; the first bad one stops the read with the parser's error.
      auto url = Url::parse(text);
      if (!url) return std::unexpected(url.error());
      s.endpoints.push_back(std::move(*url));
    }
  }

  auto pubkey = lookup(section, "pubkey");
  if (!pubkey) return std::unexpected(pubkey.error());

  // Pointers to members let one loop read all five flags with the same rules.
  struct Flag {
    const char* key;
    const char* alias;
    bool UpdaterSettings::* field;
  };
  static constexpr Flag kFlags[] = {
      {"dangerousInsecureTransportProtocol", "dangerous-insecure-transport-protocol",
       &UpdaterSettings::dangerous_insecure_transport_protocol},
      {"dangerousAcceptInvalidCerts", "dangerous-accept-invalid-certs",
       &UpdaterSettings::dangerous_accept_invalid_certs},
      {"dangerousAcceptInvalidHostnames", "dangerous-accept-invalid-hostnames",
       &UpdaterSettings::dangerous_accept_invalid_hostnames},
      {"requireSignedVersion", "require-signed-version", &UpdaterSettings::require_signed_version},
      {"allowDowngrades", "allow-downgrades", &UpdaterSettings::allow_downgrades},
  };
  for (const auto& flag : kFlags) {
    if (auto r = read_flag(section, flag.key, flag.alias, s.*flag.field); !r) {
      return std::unexpected(r.error());
    }
  }

  auto windows = lookup(section, "windows");
  if (!windows) return std::unexpected(windows.error());
  // A null windows entry counts as absent, so s.windows stays empty and install_mode() reports
  // passive.
  if (*windows && !(*windows)->is_null()) {
    auto w = read_windows(**windows);
    if (!w) return std::unexpected(w.error());
    s.windows = std::move(*w);
  }

  // pubkey is the only required field. Any string is accepted here, the empty one included.
  if (!*pubkey) return std::unexpected(missing_field("pubkey"));
  if (!(*pubkey)->is_string()) return std::unexpected(invalid_type(**pubkey, "a string"));
  s.pubkey = (*pubkey)->template get<std::string>();

  // The only place the scheme is enforced: endpoints are fixed at build time, and a
  // plain-http endpoint would let anyone on the path pick which release is offered.
  if (!s.dangerous_insecure_transport_protocol) {
    for (const auto& url : s.endpoints) {
      if (url.scheme() != "https") {
        return fail("The configured updater endpoint must use a secure protocol like `https`.");
      }
    }
  }
  return s;
}

}  // namespace

// Both overloads share the template reader, so the two JSON types follow identical rules.
Result<UpdaterSettings> UpdaterSettings::from_json(const nlohmann::json& section) {
  return read(section);
}

Result<UpdaterSettings> UpdaterSettings::from_json(const nlohmann::ordered_json& section) {
  return read(section);
}

}  // namespace mv::update
