// What the battery runner calls in a page or frame (window.mv): inspect the injected
// globals, call commands through either route, follow a channel and events. Results are
// plain values the runner compares.
(function () {
  const internals = () => window.__KESTRIN_INTERNALS__;
  const IPC = 'https://ipc.localhost/';
  const settle = (ms) => new Promise((r) => setTimeout(r, ms));

  // A guard against a hung case, never a measure: a missing answer fails the case.
  function within(promise, what, ms = 15000) {
    let timer;
    const late = new Promise((resolve) => {
      timer = setTimeout(() => resolve({ timeout: what }), ms);
    });
    return Promise.race([promise, late]).finally(() => clearTimeout(timer));
  }

  // Long texts and buffers shrink to what identifies them.
  function plain(v) {
    if (v instanceof ArrayBuffer) {
      const a = Array.from(new Uint8Array(v));
      return a.length <= 8 ? { bytes: a } : { bytes: a.length, sum: a.reduce((s, x) => s + x, 0) };
    }
    if (Array.isArray(v) && v.length > 8) return { numbers: v.length, sum: v.reduce((s, x) => s + x, 0) };
    if (typeof v === 'string' && v.length > 64) return { text: v.length, chars: [...new Set(v)].join('') };
    if (v && typeof v === 'object' && !Array.isArray(v)) {
      const o = {};
      for (const [k, x] of Object.entries(v)) o[k] = plain(x);
      return o;
    }
    return v;
  }

  function describe(object, key) {
    const d = object ? Object.getOwnPropertyDescriptor(object, key) : undefined;
    return d ? { writable: !!d.writable, configurable: d.configurable, enumerable: d.enumerable, type: typeof d.value } : null;
  }

  const mv = {};

  mv.globals = () => {
    const out = {};
    for (const k of ['isKestrin', '__KESTRIN_INTERNALS__', 'ipc']) out[k] = describe(window, k);
    const i = internals();
    for (const k of ['metadata', '__KESTRIN_PATTERN__', 'postMessage', 'ipc', 'transformCallback',
                     'unregisterCallback', 'runCallback', 'callbacks', 'invoke', 'convertFileSrc'])
      out['internals.' + k] = describe(i, k);
    // The Windows forms of the values the scripts were built with.
    out.forms = {
      path: i.plugins.path,
      metadata: i.metadata,
      pattern: i.__KESTRIN_PATTERN__,
      assetUrl: i.convertFileSrc('a b/c.png'),
      ipcUrl: i.convertFileSrc('plugin:opener|open_url', 'ipc'),
      webMessages: typeof (window.chrome && window.chrome.webview && window.chrome.webview.postMessage),
    };
    // Each attempt either throws or does nothing.
    const tries = [
      () => { window.isKestrin = false; }, () => { delete window.isKestrin; },
      () => { window.__KESTRIN_INTERNALS__ = {}; }, () => { window.ipc = null; },
      () => { i.invoke = () => 'hijacked'; }, () => { delete i.postMessage; },
    ];
    for (const t of tries) { try { t(); } catch (e) { /* read-only */ } }
    out.after = {
      isKestrin: window.isKestrin,
      sameInternals: window.__KESTRIN_INTERNALS__ === i,
      invoke: typeof i.invoke,
      postMessage: typeof i.postMessage,
      ipc: typeof window.ipc,
    };
    return out;
  };

  mv.invoke = (cmd, payload, options) =>
    within(internals().invoke(cmd, payload, options).then((v) => ({ ok: plain(v) }), (e) => ({ err: e })), cmd);

  // [[name, cmd, payload, options], ...] one after another.
  mv.calls = async (cases) => {
    const out = {};
    for (const [name, cmd, payload, options] of cases) {
      const bytes = payload && payload.bytes ? new Uint8Array(payload.bytes) : payload;
      out[name] = await mv.invoke(cmd, bytes, options);
    }
    return out;
  };

  // Refuses every request to the "ipc" scheme, as a blocked scheme would, so the transport
  // falls back to the message route.
  mv.blockSchemeRoute = () => {
    const real = window.fetch;
    window.mvBlocked = 0;
    window.fetch = function (input, init) {
      const url = String((input && input.url) || input);
      if (url.startsWith(IPC)) {
        window.mvBlocked++;
        return Promise.reject(new TypeError('scheme refused by the test'));
      }
      return real.call(this, input, init);
    };
  };
  mv.blocked = () => window.mvBlocked || 0;

  // A channel: every message and the end, in index order, with the command's answer.
  mv.stream = () => within(new Promise((resolve) => {
    const messages = [];
    let end = null;
    let answer = null;
    const done = () => {
      if (end !== null && answer !== null && messages.length === end) {
        messages.sort((a, b) => a.index - b.index);
        resolve({ answer, messages, end });
      }
    };
    const id = internals().transformCallback((m) => {
      if (m.end) end = m.index;
      else messages.push({ index: m.index, message: plain(m.message) });
      done();
    });
    mv.invoke('plugin:probe|stream', { onMessage: '__CHANNEL__:' + id }).then((a) => {
      answer = a;
      if (a.err) resolve({ answer: a });
      done();
    });
  }), 'stream');

  // Listen, emit with and without a payload, unlisten, emit again; a second listener's
  // event, emitted last, shows that nothing else came before it.
  mv.events = async () => {
    const got = [];
    let fenced;
    const fence = new Promise((r) => { fenced = r; });
    const handler = internals().transformCallback((e) => got.push(e));
    const fenceHandler = internals().transformCallback((e) => fenced(e));
    const out = {};
    out.listen = await mv.invoke('plugin:event|listen', { event: 'mv-test', target: { kind: 'Any' }, handler });
    out.fenceListen = await mv.invoke('plugin:event|listen',
      { event: 'mv/fence', target: { kind: 'Webview', label: 'main' }, handler: fenceHandler });
    if (out.listen.err) return out;
    out.emit = await mv.invoke('plugin:event|emit', { event: 'mv-test', payload: { a: [1, 'two'] } });
    out.emitBare = await mv.invoke('plugin:event|emit', { event: 'mv-test' });
    for (let i = 0; i < 300 && got.length < 2; i++) await settle(20);
    out.unlisten = await mv.invoke('plugin:event|unlisten', { event: 'mv-test', eventId: out.listen.ok });
    out.emitAfter = await mv.invoke('plugin:event|emit', { event: 'mv-test', payload: 'late' });
    out.emitFence = await mv.invoke('plugin:event|emit_to',
      { target: { kind: 'Webview', label: 'main' }, event: 'mv/fence', payload: 'fence' });
    out.fence = await within(fence, 'fence event');
    out.badName = await mv.invoke('plugin:event|listen', { event: 'bad name', target: { kind: 'Any' }, handler });
    out.got = got.map((e) => ({ ...e, id: e.id === out.listen.ok ? 'listener' : e.id }));
    return out;
  };

  // A call sent straight through the message route with the options the caller chooses;
  // the page's own transport always says the scheme route failed.
  mv.rawMessage = (key, cmd, payload, blocked) => within(new Promise((resolve) => {
    const callback = internals().transformCallback((v) => resolve({ ok: plain(v) }), true);
    const error = internals().transformCallback((e) => resolve({ err: e }), true);
    window.ipc.postMessage(JSON.stringify({
      cmd, callback, error, payload, options: { customProtocolIpcBlocked: blocked }, __KESTRIN_INVOKE_KEY__: key,
    }));
  }), cmd);

  // Fires a call whose answer cannot come back here (message-route answers go to the top
  // document).
  mv.fire = (cmd, payload) => { internals().invoke(cmd, payload); };

  window.mv = mv;
})();
