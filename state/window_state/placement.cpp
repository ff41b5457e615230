/*
 * Parses and writes the window-state file, a JSON object mapping each window label to a placement.
 * Parsing runs a SAX pass that stops on any key repeated within one object, then accepts each
 * entry either as an object holding all ten named fields or as a ten-element array in kFields
 * order. read_fields then converts the values with range and type checks. Any failure rejects the
 * whole text. Serialization always writes the object form, in kFields order.
 */
#include "state/window_state/placement.hpp"

#include <array>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

namespace mv::state {

namespace {

using nlohmann::json;

// The order matters: array entries are read by index, and read_fields maps index i to the field
// named here at i.
constexpr std::array<const char*, 10> kFields = {"width",     "height",    "x",         "y",
                                                 "prev_x",    "prev_y",    "maximized", "visible",
                                                 "decorated", "fullscreen"};

// A DOM builder that refuses a key repeated inside one object.
class StrictSax : public nlohmann::detail::json_sax_dom_parser<json> {
 public:
  // The false turns off exceptions in the base parser, so errors come back through sax_parse's
  // return value instead.
  explicit StrictSax(json& result) : json_sax_dom_parser(result, false) {}
  bool start_object(std::size_t n) {
    keys_.emplace_back();
    return json_sax_dom_parser::start_object(n);
  }
  bool end_object() {
    keys_.pop_back();
    return json_sax_dom_parser::end_object();
  }
  bool key(string_t& k) {
    // keys_ holds one set per open object, so the same key may appear in sibling or nested
    // objects; returning false stops the parse.
    if (!keys_.back().insert(k).second) {
      duplicate_ = true;
      return false;
    }
    return json_sax_dom_parser::key(k);
  }
  bool duplicate() const { return duplicate_; }

 private:
  std::vector<std::set<std::string>> keys_;
  bool duplicate_ = false;
};

template <class Int>
bool read_int(const json& v, Int& out) {
  // Non-negative integers arrive as unsigned; for example, 4294967296 for a uint32_t width exceeds
  // its maximum and fails.
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) return false;
    out = static_cast<Int>(u);
    return true;
  }
  if (v.is_number_integer()) {
    auto s = v.get<std::int64_t>();
    if (s < static_cast<std::int64_t>(std::numeric_limits<Int>::min()) ||
        (s > 0 && static_cast<std::uint64_t>(s) >
                      static_cast<std::uint64_t>(std::numeric_limits<Int>::max())))
      return false;
    out = static_cast<Int>(s);
    return true;
  }
  // Floating-point values such as 800.0, strings and null all fail, even when the number is whole.
  return false;
}

bool read_bool(const json& v, bool& out) {
  if (!v.is_boolean()) return false;
  out = v.get<bool>();
  return true;
}

bool read_fields(const std::array<const json*, 10>& f, WindowPlacement& p) {
  return read_int(*f[0], p.width) && read_int(*f[1], p.height) && read_int(*f[2], p.x) &&
         read_int(*f[3], p.y) && read_int(*f[4], p.prev_x) && read_int(*f[5], p.prev_y) &&
         read_bool(*f[6], p.maximized) && read_bool(*f[7], p.visible) &&
         read_bool(*f[8], p.decorated) && read_bool(*f[9], p.fullscreen);
}

}  // namespace

Result<PlacementTable> parse_placement_table(std::string_view text) {
  json root;
  StrictSax sax(root);
  bool ok = json::sax_parse(text.begin(), text.end(), &sax, json::input_format_t::json, true);
  if (!ok || sax.duplicate()) return fail("malformed window-state file");
  if (!root.is_object()) return fail("malformed window-state file");
  PlacementTable table;
  for (auto it = root.begin(); it != root.end(); ++it) {
    std::array<const json*, 10> f{};
    const json& entry = it.value();
    // Keys other than the ten fields are ignored in an object entry.
    if (entry.is_object()) {
      for (std::size_t i = 0; i < kFields.size(); ++i) {
        auto found = entry.find(kFields[i]);
        if (found == entry.end()) return fail(std::string("missing field `") + kFields[i] + "`");
        f[i] = &*found;
      }
    } else if (entry.is_array() && entry.size() == 10) {
      for (std::size_t i = 0; i < 10; ++i) f[i] = &entry[i];
    } else {
      return fail("malformed window-state file");
    }
    WindowPlacement p;
    if (!read_fields(f, p)) return fail("malformed window-state file");
    // A label can't repeat here, because StrictSax already rejected duplicate top-level keys.
    table[it.key()] = p;
  }
  return table;
}

std::string serialize_placement_table(const PlacementTable& table) {
  // ordered_json keeps the fields in insertion order, while labels come out in std::map's sorted
  // order.
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  for (const auto& [label, p] : table) {
    nlohmann::ordered_json e;
    e["width"] = p.width;
    e["height"] = p.height;
    e["x"] = p.x;
    e["y"] = p.y;
    e["prev_x"] = p.prev_x;
    e["prev_y"] = p.prev_y;
    e["maximized"] = p.maximized;
    e["visible"] = p.visible;
    e["decorated"] = p.decorated;
    e["fullscreen"] = p.fullscreen;
    out[label] = std::move(e);
  }
  return out.dump(2);
}

}  // namespace mv::state
