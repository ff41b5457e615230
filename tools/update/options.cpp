/*
 * Parses marrowvale-update's command line into ToolOptions. The first argument picks one of four
 * commands, allowed() admits each option only for the commands that take it, and the parts each
 * command requires are checked at the end. A bare argument is the single operand, and manifest
 * takes none. Only --timeout, --header, --os and --arch values are checked here; other values stay
 * text for main.cpp to validate.
 */
#include "options.hpp"

#include <charconv>
#include <set>

namespace mv::tools {

const char* const kUsage =
    "usage:\n"
    "  marrowvale-update verify --pubkey <base64 setting> --signature <file> --version "
    "<announced>\n"
    "                           [--require-signed-version] <package>\n"
    "  marrowvale-update check <endpoint URL> [--current-version V] [--target T]\n"
    "                          [--header Name:Value]... [--timeout ms] [--proxy URL]\n"
    "                          [--allow-downgrades] [--insecure-transport]\n"
    "                          [--installer-kind nsis|msi|unknown] [--cacert FILE]\n"
    "                          [--os NAME] [--arch NAME]\n"
    "  marrowvale-update fetch <endpoint URL> <check options> --pubkey <base64> [--out FILE]\n"
    "                          [--require-signed-version]\n"
    "  marrowvale-update manifest --version V [--notes TEXT] [--pub-date RFC3339]\n"
    "                          [--pubkey <base64>]\n"
    "                          --platform KEY=URL,PACKAGE_FILE,SIGNATURE_FILE [--platform ...]\n"
    "Options not given take the shell's shipped settings; check and fetch ask for the\n"
    "platform this build runs on unless --os or --arch names another.\n";

namespace {

// Options shared by check and fetch. allowed() consults this set only after manifest and verify
// have been handled.
const std::set<std::string> kCheckOptions = {"--current-version",
                                             "--target",
                                             "--header",
                                             "--timeout",
                                             "--proxy",
                                             "--allow-downgrades",
                                             "--insecure-transport",
                                             "--installer-kind",
                                             "--cacert",
                                             "--os",
                                             "--arch"};

// For example, allowed("fetch", "--out") is true, while allowed("check", "--out") and
// allowed("verify", "--header") are false.
bool allowed(const std::string& command, const std::string& option) {
  if (command == "manifest") {
    return option == "--version" || option == "--notes" || option == "--pub-date" ||
           option == "--pubkey" || option == "--platform";
  }
  if (command == "verify") {
    return option == "--pubkey" || option == "--signature" || option == "--version" ||
           option == "--require-signed-version";
  }
  if (kCheckOptions.contains(option)) return true;
  return command == "fetch" &&
         (option == "--pubkey" || option == "--out" || option == "--require-signed-version");
}

}  // namespace

Result<ToolOptions> parse_options(const std::vector<std::string>& args) {
  ToolOptions o;
  if (args.empty()) return fail("missing command");
  o.command = args[0];
  if (o.command != "verify" && o.command != "check" && o.command != "fetch" &&
      o.command != "manifest") {
    return fail("unknown command " + o.command);
  }
  bool have_operand = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Any argument not starting with "--" counts as the operand, so "check -x" takes "-x" as the
    // endpoint URL.
    if (!arg.starts_with("--")) {
      if (have_operand || o.command == "manifest") return fail("unexpected argument " + arg);
      o.operand = arg;
      have_operand = true;
      continue;
    }
    // Options are screened before any value is read, so an option not allowed for the command
    // fails even when its value is missing.
    if (!allowed(o.command, arg)) return fail("unknown option " + arg + " for " + o.command);
    // Flags.
    if (arg == "--require-signed-version") {
      o.require_signed_version = true;
      continue;
    }
    if (arg == "--allow-downgrades") {
      o.allow_downgrades = true;
      continue;
    }
    if (arg == "--insecure-transport") {
      o.insecure_transport = true;
      continue;
    }
    // Options with a value.
    if (i + 1 >= args.size()) return fail("option " + arg + " needs a value");
    const std::string& value = args[++i];
    // A repeated option overwrites the earlier value; only --platform and --header collect every
    // occurrence.
    if (arg == "--pubkey")
      o.pubkey = value;
    else if (arg == "--signature")
      o.signature_file = value;
    else if (arg == "--version")
      o.version = value;
    else if (arg == "--out")
      o.out = value;
    else if (arg == "--current-version")
      o.current_version = value;
    else if (arg == "--target")
      o.target = value;
    else if (arg == "--proxy")
      o.proxy = value;
    else if (arg == "--installer-kind")
      o.installer_kind = value;
    else if (arg == "--cacert")
      o.cacert = value;
    else if (arg == "--notes")
      o.notes = value;
    else if (arg == "--pub-date")
      o.pub_date = value;
    else if (arg == "--platform")
      o.platforms.push_back(value);
    else if (arg == "--os" || arg == "--arch") {
      if (value.empty()) return fail(arg + " needs a name");
      (arg == "--os" ? o.os : o.arch) = value;
    } else if (arg == "--timeout") {
      std::uint64_t ms = 0;
      // from_chars rejects a sign, leading spaces and values beyond uint64. The end check rejects
      // trailing text, so "250ms" fails.
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), ms);
      if (ec != std::errc() || end != value.data() + value.size()) {
        return fail("--timeout needs a number of milliseconds");
      }
      o.timeout_ms = ms;
    } else if (arg == "--header") {
      // The split is at the first colon, so the value may contain colons. For example, "X-A:  b:c"
      // gives name "X-A" and value "b:c".
      const auto colon = value.find(':');
      if (colon == std::string::npos) return fail("--header needs Name:Value");
      std::string v = value.substr(colon + 1);
      // When the value is all blanks, find_first_not_of returns npos and the whole value is
      // erased, leaving it empty.
      v.erase(0, v.find_first_not_of(" \t") == std::string::npos ? v.size()
                                                                 : v.find_first_not_of(" \t"));
      o.headers.push_back({value.substr(0, colon), v});
    }
  }
  // Manifest returns before the operand check, since it never takes an operand.
  if (o.command == "manifest") {
    if (!o.version || o.platforms.empty()) return fail("manifest needs --version and --platform");
    return o;
  }
  if (!have_operand) {
    return fail(o.command == "verify" ? "missing package" : "missing endpoint URL");
  }
  // Only verify has options demanded here. fetch without --pubkey goes on with the shipped key, or
  // with the blank key prepare_check inserts.
  if (o.command == "verify" && (!o.pubkey || !o.signature_file || !o.version)) {
    return fail("verify needs --pubkey, --signature and --version");
  }
  return o;
}

}  // namespace mv::tools
