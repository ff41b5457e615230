// Shared by the end-to-end pages: report results to the loopback test server, inspect
// the injected globals, and call commands through either route.
(function () {
  const send = window.fetch.bind(window);
  const reportUrl = location.protocol.startsWith('http') ? '/report' : 'http://127.0.0.1:47812/report';
  window.mvReport = (name, data) =>
    send(reportUrl, { method: 'POST', body: JSON.stringify({ name, url: location.href, data }) });

  function describe(object, key) {
    const d = object ? Object.getOwnPropertyDescriptor(object, key) : undefined;
    return d ? { writable: !!d.writable, configurable: d.configurable, enumerable: d.enumerable, type: typeof d.value } : null;
  }

  window.mvGlobals = () => {
    const out = {};
    for (const k of ['isKestrin', '__KESTRIN_INTERNALS__', 'ipc']) out[k] = describe(window, k);
    const internals = window.__KESTRIN_INTERNALS__;
    for (const k of ['metadata', '__KESTRIN_PATTERN__', 'postMessage', 'ipc', 'transformCallback',
                     'unregisterCallback', 'runCallback', 'callbacks', 'invoke', 'convertFileSrc'])
      out['internals.' + k] = describe(internals, k);
    // Each attempt either throws or does nothing.
    const tries = [
      () => { window.isKestrin = false; }, () => { delete window.isKestrin; },
      () => { window.__KESTRIN_INTERNALS__ = {}; }, () => { window.ipc = null; },
      () => { internals.invoke = () => 'hijacked'; }, () => { delete internals.postMessage; },
    ];
    for (const t of tries) { try { t(); } catch (e) { /* read-only */ } }
    out.after = {
      isKestrin: window.isKestrin,
      sameInternals: window.__KESTRIN_INTERNALS__ === internals,
      invoke: internals ? typeof internals.invoke : 'missing',
      postMessage: internals ? typeof internals.postMessage : 'missing',
      ipc: typeof window.ipc,
    };
    return out;
  };

  window.mvInvoke = (cmd, payload) =>
    window.__KESTRIN_INTERNALS__.invoke(cmd, payload).then((v) => ({ ok: v }), (e) => ({ err: e }));

  // Makes every request to the "ipc" scheme fail, as a blocked scheme would, so the
  // transport falls back to the message route.
  window.mvBlockSchemeRoute = () => {
    const real = window.fetch;
    window.mvBlocked = 0;
    window.fetch = function (input, init) {
      const url = String((input && input.url) || input);
      if (url.startsWith('ipc:')) {
        window.mvBlocked++;
        return Promise.reject(new TypeError('scheme blocked by the test'));
      }
      return real.call(this, input, init);
    };
  };
})();
