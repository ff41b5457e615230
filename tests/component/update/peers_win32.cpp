// Peers and tools for a Windows build running under the emulator. The host programs
// (the Python peers, minisign, openssl, makensis, wixl, zip, sh) are started on the host
// by host_launcher.py, which runs beside the test and answers one JSON line per loopback
// connection (MV_HOST_LAUNCHER: its port and key). The temporary folders lie in the host
// folder MV_HOST_TEMP names, which the emulator shows on drive Z:, so a path is the same
// file on both sides. Windows executables of the build run here, with CreateProcessW.
#include <winsock2.h>
#include <ws2tcpip.h>
// after winsock2.h
#include <windows.h>

#include <cstdlib>
#include <mutex>
#include <stdexcept>

#include "base/base64.hpp"
#include "peers.hpp"
#include "platform/system.hpp"
#include "platform/win32/win32.hpp"

namespace mv::testing {
namespace {

using sys::win32::widen;

struct NoCase {
  bool operator()(const std::wstring& a, const std::wstring& b) const {
    return _wcsicmp(a.c_str(), b.c_str()) < 0;
  }
};

std::string required_variable(const char* name) {
  auto v = sys::environment_variable(name);
  if (!v || v->empty())
    throw std::runtime_error(std::string(name) +
                             " is not set: run this test through host_launcher.py");
  return *v;
}

void start_winsock() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("WSAStartup failed");
  });
}

class Socket {
 public:
  Socket() {
    start_winsock();
    s_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s_ == INVALID_SOCKET) throw std::runtime_error("socket failed");
  }
  ~Socket() { closesocket(s_); }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  SOCKET get() const { return s_; }

 private:
  SOCKET s_;
};

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  return addr;
}

// One request to the launcher: a JSON object out, one JSON line back.
nlohmann::json ask_host(nlohmann::json request) {
  const std::string where = required_variable("MV_HOST_LAUNCHER");  // "<port> <key>"
  const auto space = where.find(' ');
  request["key"] = where.substr(space + 1);
  Socket s;
  auto addr = loopback(static_cast<std::uint16_t>(std::stoi(where.substr(0, space))));
  if (connect(s.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    throw std::runtime_error("cannot reach host_launcher.py");
  const std::string line = request.dump() + "\n";
  for (std::size_t sent = 0; sent < line.size();) {
    const int n = send(s.get(), line.data() + sent, static_cast<int>(line.size() - sent), 0);
    if (n <= 0) throw std::runtime_error("lost host_launcher.py while asking");
    sent += static_cast<std::size_t>(n);
  }
  std::string answer;
  char buffer[65536];
  for (;;) {
    const int n = recv(s.get(), buffer, sizeof buffer, 0);
    if (n <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  auto reply = nlohmann::json::parse(answer);
  if (reply.contains("error")) throw std::runtime_error(reply["error"].get<std::string>());
  return reply;
}

std::string decode(const nlohmann::json& text) {
  auto bytes = base64::decode(text.get<std::string>());
  if (!bytes) throw std::runtime_error("host_launcher.py sent bad base64");
  return std::string(bytes->begin(), bytes->end());
}

// A path on drive Z: is the host's path of the same name.
std::string host_argument(const std::string& arg) {
  if (arg.size() < 3 || (arg[0] != 'Z' && arg[0] != 'z') || arg[1] != ':' ||
      (arg[2] != '\\' && arg[2] != '/'))
    return arg;
  std::string out = arg.substr(2);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

bool is_windows_program(const std::string& program) {
  if (program.size() < 4) return false;
  std::string ext = program.substr(program.size() - 4);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".exe";
}

HANDLE inheritable_file(const fs::path& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE h = CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, disposition,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + path.string());
  return h;
}

// Runs one of the build's own executables here and waits for it.
CommandResult run_here(const std::vector<std::string>& argv,
                       const std::map<std::string, std::string>& env) {
  TempDir dir;
  std::wstring command_line;
  for (const auto& a : argv) {
    if (!command_line.empty()) command_line += L' ';
    command_line += sys::win32::quote_argument(widen(a));
  }
  // The environment block: this process's, with `env` added or replaced, sorted by name.
  std::map<std::wstring, std::wstring, NoCase> vars;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (const wchar_t* p = block; *p; p += wcslen(p) + 1) {
      std::wstring entry(p);
      const auto eq = entry.find(L'=', 1);
      if (eq != std::wstring::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    FreeEnvironmentStringsW(block);
  }
  for (const auto& [k, v] : env) vars[widen(k)] = widen(v);
  std::wstring block;
  for (const auto& [k, v] : vars) block += k + L"=" + v + L'\0';
  block += L'\0';

  HANDLE in = inheritable_file(L"NUL", GENERIC_READ, OPEN_EXISTING);
  HANDLE out = inheritable_file(dir / "out", GENERIC_WRITE, CREATE_ALWAYS);
  HANDLE err = inheritable_file(dir / "err", GENERIC_WRITE, CREATE_ALWAYS);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in;
  si.hStdOutput = out;
  si.hStdError = err;
  PROCESS_INFORMATION pi{};
  const BOOL started = CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE,
                                      CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, block.data(),
                                      nullptr, &si, &pi);
  const DWORD start_error = GetLastError();
  CloseHandle(in);
  CloseHandle(out);
  CloseHandle(err);
  if (!started)
    throw std::runtime_error("cannot start " + argv[0] + ": " +
                             sys::win32::system_message(start_error));
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  CommandResult result;
  result.status = static_cast<int>(code);
  // A Windows program's text output ends its lines with CR LF.
  const auto lines = [](std::string text) {
    std::string joined;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) joined += text[i];
    }
    return joined;
  };
  result.out = lines(read_file(dir / "out"));
  result.err = lines(read_file(dir / "err"));
  return result;
}

}  // namespace

CommandResult run_command(const std::vector<std::string>& argv,
                          const std::map<std::string, std::string>& env) {
  if (!argv.empty() && is_windows_program(argv[0])) return run_here(argv, env);
  nlohmann::json args = nlohmann::json::array(), vars = nlohmann::json::object();
  for (const auto& a : argv) args.push_back(host_argument(a));
  for (const auto& [k, v] : env) vars[k] = host_argument(v);
  auto reply = ask_host({{"run", args}, {"env", vars}});
  CommandResult result;
  result.status = reply["status"].get<int>();
  result.out = decode(reply["out"]);
  result.err = decode(reply["err"]);
  return result;
}

std::string host_path(const fs::path& path) { return host_argument(path.string()); }

std::string transport_words(std::string, std::string winhttp) { return winhttp; }

bool running_under_wine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

void set_environment(const std::string& name, const std::optional<std::string>& value) {
  // Both the C runtime's copy and the system's (what the code under test reads).
  _wputenv_s(widen(name).c_str(), value ? widen(*value).c_str() : L"");
  SetEnvironmentVariableW(widen(name).c_str(), value ? widen(*value).c_str() : nullptr);
}

TempDir::TempDir() {
  const fs::path root = widen(required_variable("MV_HOST_TEMP"));
  std::uint8_t bytes[8];
  if (!sys::secure_random(bytes)) throw std::runtime_error("no random bytes");
  std::string name = "mv-update-test-";
  for (std::uint8_t b : bytes) name += "0123456789abcdef"[b & 15];
  path_ = root / name;
  if (!fs::create_directory(path_)) throw std::runtime_error("cannot make " + path_.string());
}

Peer Peer::start(std::vector<std::string> args, const fs::path& log) {
  for (auto& a : args) a = host_argument(a);
  auto reply = ask_host({{"peer", args}});
  return Peer(reply["id"].get<std::int64_t>(), -1, reply["port"].get<std::uint16_t>(), log);
}

Peer::~Peer() {
  if (pid_ < 0) return;
  try {
    ask_host({{"stop", pid_}});
  } catch (...) {
    // the launcher stops what is left when the test ends
  }
}

std::uint16_t closed_port() {
  Socket s;
  auto addr = loopback(0);
  int len = sizeof addr;
  bind(s.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  getsockname(s.get(), reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

}  // namespace mv::testing
