/*
 * Handles the updater's four page commands. handle checks the page's arguments on the calling
 * thread and rejects bad ones at once; it then hands the real work to a worker thread through
 * run_task, which answers later. A check stores a found update in the calling web view's resource
 * table and returns its id. download takes that id, streams progress to the page's channel and
 * stores the bytes under a new id. install takes both ids. The shared State carries the settings,
 * the context and the test seams into every task.
 */
#include "update/plugin/commands.hpp"

#include "app/app.hpp"
#include "app/args.hpp"
#include "base/json_text.hpp"
#include "bridge/channel.hpp"
#include "platform/system.hpp"

namespace mv::update {

// Held through a shared_ptr, so each queued task and the hooks factory capture the same instance.
// The set_* methods replace fields here, and a task that builds its hooks afterwards sees the new
// values.
struct UpdateCommands::State {
  UpdaterSettings settings;
  CheckContext context;
  install::Launcher launch = install::system_launcher;
  std::function<void(int)> exit_process = [](int code) { sys::exit_process(code); };
  // Defaults to the running system; set_system can make tests follow another system's install
  // path.
  std::string system = sys::os_name();
};

namespace {

using nlohmann::ordered_json;

// [[name, value], ...]; an object, or an inner array that is not two strings, is refused.
Result<std::optional<HeaderList>> headers_arg(const app::Invocation& inv) {
  // raw yields a pointer to the argument's JSON, null when the argument is absent.
  auto raw = app::args::raw(inv, "headers");
  if (!raw) return std::unexpected(raw.error());
  const nlohmann::json* v = *raw;
  // Absent or null means no headers were given. That is an empty optional, which is not the same
  // as an empty list: check then keeps its default headers.
  if (!v || v->is_null()) return std::optional<HeaderList>{};
  if (!v->is_array())
    return std::unexpected(
        app::args::invalid(inv, "headers", app::args::type_mismatch(*v, "a sequence")));
  HeaderList out;
  for (const auto& pair : *v) {
    if (!pair.is_array())
      return std::unexpected(
          app::args::invalid(inv, "headers", app::args::type_mismatch(pair, "a tuple of size 2")));
    if (pair.size() != 2)
      return std::unexpected(app::args::invalid(
          inv, "headers",
          "invalid length " + std::to_string(pair.size()) + ", expected a tuple of size 2"));
    // Both parts must be strings. For example, [["Accept","x"],["X-N",1]] fails on the 1 with a
    // type mismatch, and no headers are returned.
    for (const auto& part : pair)
      if (!part.is_string())
        return std::unexpected(
            app::args::invalid(inv, "headers", app::args::type_mismatch(part, "a string")));
    out.push_back({pair[0].get<std::string>(), pair[1].get<std::string>()});
  }
  return std::optional<HeaderList>(std::move(out));
}

// Runs `work` on a worker thread; an escaping exception becomes the call's error.
void run_task(app::Invocation& inv, std::function<void()> work) {
  // respond is copied into the task, so the reply can be sent after inv is gone. Only exceptions
  // derived from std::exception are turned into an error reply; on normal paths the work answers
  // by itself.
  inv.app.workers().submit([respond = inv.respond, work = std::move(work)] {
    try {
      work();
    } catch (const std::exception& e) {
      respond(app::BridgeResult::err_message(json_text::untagged(e.what())));
    }
  });
}

// Each event is sent as JSON text. A failed send is swallowed, so a closed page does not stop the
// download.
DownloadReceiver to_channel(const std::shared_ptr<bridge::PageChannel>& channel) {
  return [channel](const DownloadEvent& event) {
    try {
      channel->send(bridge::JsonText{download_progress_message(event).dump()});
    } catch (...) {
      // The page may be gone; the download goes on.
    }
  };
}

struct DownloadArgs {
  std::uint32_t rid = 0;
  std::shared_ptr<bridge::PageChannel> channel;
  DownloadOptions options;
};

// Reads rid, onEvent, headers and timeout in that order, and the first failing argument is the
// error reported.
Result<DownloadArgs> download_args(const app::Invocation& inv) {
  DownloadArgs out;
  auto rid = app::args::required<std::uint32_t>(inv, "rid");
  if (!rid) return std::unexpected(rid.error());
  out.rid = *rid;
  auto channel = bridge::channel_arg(inv, "onEvent");
  if (!channel) return std::unexpected(channel.error());
  out.channel = std::move(*channel);
  auto headers = headers_arg(inv);
  if (!headers) return std::unexpected(headers.error());
  out.options.headers = std::move(*headers);
  auto timeout = app::args::optional<std::uint64_t>(inv, "timeout");
  if (!timeout) return std::unexpected(timeout.error());
  out.options.timeout_ms = *timeout;
  return out;
}

}  // namespace

// Started carries contentLength, or null when the length is unknown. Progress carries chunkLength;
// for example, 4096 gives {"event":"Progress","data":{"chunkLength":4096}}. Any other event
// becomes Finished with no data.
ordered_json download_progress_message(const DownloadEvent& event) {
  ordered_json out = ordered_json::object();
  if (const auto* s = std::get_if<DownloadStarted>(&event)) {
    out["event"] = "Started";
    out["data"] = {{"contentLength",
                    s->content_length ? ordered_json(*s->content_length) : ordered_json(nullptr)}};
  } else if (const auto* p = std::get_if<DownloadProgress>(&event)) {
    out["event"] = "Progress";
    out["data"] = {{"chunkLength", p->chunk_length}};
  } else {
    out["event"] = "Finished";
  }
  return out;
}

UpdateCommands::UpdateCommands(UpdaterSettings settings, CheckContext context)
    : state_(std::make_shared<State>()) {
  state_->settings = std::move(settings);
  state_->context = std::move(context);
}

void UpdateCommands::set_launcher(install::Launcher launch) { state_->launch = std::move(launch); }
void UpdateCommands::set_exit(std::function<void(int)> exit_process) {
  state_->exit_process = std::move(exit_process);
}
void UpdateCommands::set_system(std::string system) { state_->system = std::move(system); }

// Returns false only for unknown commands, so another handler can take them. Every path below
// returns true, including rejections.
bool UpdateCommands::handle(app::Invocation& inv) {
  const std::string& command = inv.command;
  if (command != "check" && command != "download" && command != "install" &&
      command != "download_and_install")
    return false;

  // Answers the call at once with the error. The command still counts as handled.
  auto reject = [&](const Error& e) {
    inv.respond(app::BridgeResult::err_message(e.message));
    return true;
  };
  app::ShellApp* app = &inv.app;
  // Resource ids are issued and resolved in this web view's table only, so an id from another view
  // will not resolve here.
  auto table = app->webview_resources(inv.webview_label);
  auto state = state_;
  // Builds the hooks when called, inside the task, so it uses the state's launcher, exit and
  // system as they stand at install time. Before exiting, the app's resources are released through
  // pre_exit_cleanup.
  auto hooks = [state, app] {
    install::InstallHooks h;
    h.temp_dir = sys::temp_dir();
    h.pre_exit_cleanup = [app] { app->release_resources(); };
    h.launch = state->launch;
    h.exit_process = state->exit_process;
    h.system = state->system;
    return h;
  };

  if (command == "check") {
    CheckOptions options;
    auto headers = headers_arg(inv);
    if (!headers) return reject(headers.error());
    // Headers are set only when given; otherwise the CheckOptions default stays.
    if (*headers) options.headers = std::move(**headers);
    auto timeout = app::args::optional<std::uint64_t>(inv, "timeout");
    if (!timeout) return reject(timeout.error());
    options.timeout_ms = *timeout;
    auto proxy = app::args::optional<std::string>(inv, "proxy");
    if (!proxy) return reject(proxy.error());
    options.proxy = *proxy;
    auto target = app::args::optional<std::string>(inv, "target");
    if (!target) return reject(target.error());
    options.target = *target;

    run_task(inv, [state, table, options = std::move(options), respond = inv.respond] {
      auto found = check_for_update(state->settings, state->context, options);
      // found is an error, an empty optional (no update, answered with null) or an update.
      if (!found) return respond(app::BridgeResult::err_message(found.error().message));
      if (!*found) return respond(app::BridgeResult::ok(nullptr));
      auto resource = std::make_shared<PendingUpdateResource>(std::move(**found));
      // Storing the update lets later download and install calls name it by this id.
      const std::uint32_t rid = table->add(resource);
      respond(app::BridgeResult::ok_json_text(update_metadata(resource->update, rid).dump()));
    });
    return true;
  }

  if (command == "download") {
    auto a = download_args(inv);
    if (!a) return reject(a.error());
    // The id is resolved before the task is queued, so an unknown id or a resource of another kind
    // is rejected synchronously.
    auto pending = table->get_as<PendingUpdateResource>(a->rid);
    if (!pending) return reject(pending.error());
    run_task(inv, [table, pending = *pending, a = std::move(*a), respond = inv.respond]() mutable {
      auto package = download_update(pending->update, a.options, to_channel(a.channel));
      a.channel.reset();  // the page learns the stream has ended before the reply
      if (!package) return respond(app::BridgeResult::err_message(package.error().message));
      // The bytes stay in the table until install names them by this id.
      const std::uint32_t rid =
          table->add(std::make_shared<DownloadedPackageResource>(std::move(*package)));
      respond(app::BridgeResult::ok(rid));
    });
    return true;
  }

  if (command == "install") {
    auto update_rid = app::args::required<std::uint32_t>(inv, "updateRid");
    if (!update_rid) return reject(update_rid.error());
    auto bytes_rid = app::args::required<std::uint32_t>(inv, "bytesRid");
    if (!bytes_rid) return reject(bytes_rid.error());
    auto restart = app::args::optional<bool>(inv, "restartAfterInstall");
    if (!restart) return reject(restart.error());
    auto pending = table->get_as<PendingUpdateResource>(*update_rid);
    if (!pending) return reject(pending.error());
    auto package = table->get_as<DownloadedPackageResource>(*bytes_rid);
    if (!package) return reject(package.error());
    // A copy, because the stored update is const and must keep its own restart setting for other
    // calls.
    PendingUpdate update = (*pending)->update;
    // restart is an optional<bool>; the stored value is overridden only when the page passed one.
    if (*restart) update.restart_after_install = **restart;
    run_task(inv, [update = std::move(update), package = *package, hooks, respond = inv.respond] {
      auto done = install::install_update(update, package->package.bytes, hooks());
      // On success no reply is sent from here: an answer comes only on failure.
      if (!done) respond(app::BridgeResult::err_message(done.error().message));
    });
    return true;
  }

  // download_and_install
  auto a = download_args(inv);
  if (!a) return reject(a.error());
  auto restart = app::args::optional<bool>(inv, "restartAfterInstall");
  if (!restart) return reject(restart.error());
  // Unlike download, the bytes are never put in the table; they live only inside this task.
  auto pending = table->get_as<PendingUpdateResource>(a->rid);
  if (!pending) return reject(pending.error());
  PendingUpdate update = (*pending)->update;
  if (*restart) update.restart_after_install = **restart;
  run_task(inv,
           [update = std::move(update), a = std::move(*a), hooks, respond = inv.respond]() mutable {
             auto package = download_update(update, a.options, to_channel(a.channel));
             // Resetting here ends the page's event stream before any reply or install, as in
             // download.
             a.channel.reset();
             if (!package) return respond(app::BridgeResult::err_message(package.error().message));
             auto done = install::install_update(update, package->bytes, hooks());
             if (!done) respond(app::BridgeResult::err_message(done.error().message));
           });
  return true;
}

}  // namespace mv::update
