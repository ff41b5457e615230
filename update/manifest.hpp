#pragma once
// The release description an update endpoint returns.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/rfc3339.hpp"
#include "base/semver.hpp"
#include "base/url.hpp"
#include "update/json_read.hpp"

namespace mv::update {

struct PlatformEntry {
  Url url;
  std::string signature;
};

struct UpdateManifest {
  SemVer version;  // leading "v" characters already removed
  std::optional<std::string> notes;
  std::optional<DateTime> pub_date;
  std::optional<std::map<std::string, PlatformEntry>> platforms;
  std::optional<Url> url;
  std::optional<std::string> signature;
};

// Reads a parsed document as a manifest. Any key given twice anywhere in the document is
// refused, as are wrong types, malformed versions, URLs and dates, and missing fields.
Result<UpdateManifest> read_manifest(const json_read::Document& doc);

// Parses `text` and reads it; syntax errors come first.
Result<UpdateManifest> read_manifest(std::string_view text);

}  // namespace mv::update