// The raw message route: window.ipc.postMessage(text) hands the text to the engine's
// native message channel.
(function () {
  const osName = __TEMPLATE_os_name__;
  const post =
    osName === 'windows'
      ? (s) => window.chrome.webview.postMessage(s)
      : (s) => window.webkit.messageHandlers.ipc.postMessage(s);
  Object.defineProperty(window, 'ipc', { value: Object.freeze({ postMessage: post }) });
})();
