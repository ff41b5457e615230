/*
 * Turns a parsed JSON document into an UpdateManifest, refusing it outright when the reader
 * recorded a duplicate key. Each helper checks a value's JSON type before converting it and passes
 * the first error up unchanged, and keys no branch reads are ignored at every level. read_manifest
 * walks the root's keys in document order, then checks the date and requires either a platforms
 * map or both a top-level url and signature. The text overload parses first, so syntax errors
 * outrank field errors.
 */
#include "update/manifest.hpp"

namespace mv::update {
namespace {

using json_read::duplicate_field;
using json_read::invalid_type;
using json_read::Json;
using json_read::missing_field;

Result<Url> read_url(const Json& v) {
  if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
  return Url::parse(v.get_ref<const std::string&>());
}

Result<std::string> read_string(const Json& v) {
  if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
  return v.get<std::string>();
}

Result<std::optional<std::string>> read_optional_string(const Json& v) {
  // Null counts as absent: it yields an empty optional rather than a type error.
  if (v.is_null()) return std::optional<std::string>();
  auto s = read_string(v);
  if (!s) return std::unexpected(s.error());
  return std::optional<std::string>(std::move(*s));
}

Result<PlatformEntry> read_platform_entry(const Json& v) {
  if (!v.is_object()) return std::unexpected(invalid_type(v, "struct PlatformEntry"));
  std::optional<Url> url;
  std::optional<std::string> signature;
  for (const auto& [key, value] : v.items()) {
    if (key == "url") {
      auto u = read_url(value);
      if (!u) return std::unexpected(u.error());
      url = std::move(*u);
    } else if (key == "signature") {
      auto s = read_string(value);
      if (!s) return std::unexpected(s.error());
      signature = std::move(*s);
    }
  }
  // A missing url is reported before a missing signature, whatever order the keys came in.
  if (!url) return std::unexpected(missing_field("url"));
  if (!signature) return std::unexpected(missing_field("signature"));
  return PlatformEntry{std::move(*url), std::move(*signature)};
}

Result<std::map<std::string, PlatformEntry>> read_platforms(const Json& v) {
  if (!v.is_object()) return std::unexpected(invalid_type(v, "a map"));
  std::map<std::string, PlatformEntry> out;
  for (const auto& [key, value] : v.items()) {
    auto entry = read_platform_entry(value);
    if (!entry) return std::unexpected(entry.error());
    out.emplace(key, std::move(*entry));
  }
  return out;
}

}  // namespace

Result<UpdateManifest> read_manifest(const json_read::Document& doc) {
  // Checked first, so a repeated key anywhere outranks a wrong type in any field.
  if (doc.duplicate_key) return std::unexpected(duplicate_field(*doc.duplicate_key));
  const Json& root = doc.value;
  if (!root.is_object()) return std::unexpected(invalid_type(root, "struct UpdateManifest"));

  UpdateManifest m;
  bool have_version = false;
  std::optional<std::string> pub_date;
  for (const auto& [key, value] : root.items()) {
    if (key == "version" || key == "name") {
      // "name" is another spelling of "version"; giving both names the field twice.
      if (have_version) return std::unexpected(duplicate_field("version"));
      auto text = read_string(value);
      if (!text) return std::unexpected(text.error());
      auto version = SemVer::parse_lenient_v(*text);
      if (!version) return std::unexpected(version.error());
      m.version = std::move(*version);
      have_version = true;
    } else if (key == "notes") {
      auto notes = read_optional_string(value);
      if (!notes) return std::unexpected(notes.error());
      m.notes = std::move(*notes);
    } else if (key == "pub_date") {
      auto date = read_optional_string(value);
      if (!date) return std::unexpected(date.error());
      pub_date = std::move(*date);
    } else if (key == "platforms") {
      auto platforms = read_platforms(value);
      if (!platforms) return std::unexpected(platforms.error());
      m.platforms = std::move(*platforms);
    } else if (key == "url") {
      auto url = read_url(value);
      if (!url) return std::unexpected(url.error());
      m.url = std::move(*url);
    } else if (key == "signature") {
      auto signature = read_string(value);
      if (!signature) return std::unexpected(signature.error());
      m.signature = std::move(*signature);
    }
  }
  // Either spelling satisfies this, so a manifest holding only "name" passes.
  if (!have_version) return std::unexpected(missing_field("version"));

  // The date is parsed only after the loop. A null or absent pub_date leaves m.pub_date empty, and
  // a malformed one reports the parser's own message after the field name.
  if (pub_date) {
    auto date = DateTime::parse(*pub_date);
    if (!date) return fail("invalid value for `pub_date`: " + date.error().message);
    m.pub_date = std::move(*date);
  }
  // With a platforms map, the top-level url and signature are optional. Without one both are
  // needed, url checked first, so {"version":"1.0.0","url":…} fails on the signature.
  if (!m.platforms) {
    if (!m.url) return fail("the `url` field was not set on the updater response");
    if (!m.signature) return fail("the `signature` field was not set on the updater response");
  }
  return m;
}

Result<UpdateManifest> read_manifest(std::string_view text) {
  // A parse failure returns the reader's error as is, before any field is looked at.
  auto doc = json_read::parse(text);
  if (!doc) return std::unexpected(doc.error());
  return read_manifest(*doc);
}

}  // namespace mv::update
