// Loads the page scripts listed in a JSON file into a stand-in browser window and
// checks what they define. Prints "all passed" and exits 0 on success.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const vm = require('node:vm');

const doc = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));

// ---- stand-in window ----
const posted = [];
const fetches = [];
const warnings = [];
let fetchImpl = null;
let mousedown = null;
const window = {
  webkit: { messageHandlers: { ipc: { postMessage: (s) => posted.push(s) } } },
  crypto: globalThis.crypto,
};
window.window = window;
const context = vm.createContext(Object.assign(window, {
  console: { warn: (...a) => warnings.push(a.map(String).join(' ')), error: console.error, log: console.log },
  fetch: (url, init) => { fetches.push({ url, init }); return fetchImpl(url, init); },
  Headers, Response, Uint8Array, Uint32Array, ArrayBuffer, DataView, Map, JSON, Promise, setInterval, clearInterval,
  encodeURIComponent, Object, Array, String, Error,
  document: { addEventListener: (type, fn) => { if (type === 'mousedown') mousedown = fn; } },
}));
for (const script of doc.scripts) vm.runInContext(script, context);
const internals = window.__KESTRIN_INTERNALS__;

function answer(status, headers, body) {
  fetchImpl = () => Promise.resolve(new Response(body, { status, headers }));
}
// Objects made inside the context have its own prototypes; compare their JSON form.
const plain = (x) => JSON.parse(JSON.stringify(x));
const tick = () => new Promise((r) => setTimeout(r, 5));

async function main() {
  // ---- globals: read-only, not enumerable ----
  assert.equal(window.isKestrin, true);
  for (const [target, names] of [
    [window, ['isKestrin', '__KESTRIN_INTERNALS__', 'ipc', '__internal_unstable_listeners_function_id__',
      '__KESTRIN_EVENT_PLUGIN_INTERNALS__']],
    [internals, ['metadata', '__KESTRIN_PATTERN__', 'postMessage', 'ipc', 'transformCallback',
      'unregisterCallback', 'runCallback', 'callbacks', 'invoke', 'convertFileSrc']],
    [internals.plugins, ['path']],
  ]) {
    for (const name of names) {
      const d = Object.getOwnPropertyDescriptor(target, name);
      assert.ok(d, name);
      assert.equal(d.writable, false, name);
      assert.equal(d.enumerable, false, name);
      assert.equal(d.configurable, false, name);
    }
  }
  assert.deepEqual(plain(internals.metadata), { currentWindow: { label: 'main' }, currentWebview: { label: 'main' } });
  assert.equal(internals.__KESTRIN_PATTERN__.pattern, 'brownfield');
  assert.ok(Object.isFrozen(internals.__KESTRIN_PATTERN__));
  assert.ok(Object.isFrozen(internals.ipc));
  assert.ok(Object.isFrozen(window.ipc));
  assert.equal(internals.plugins.path.sep, '/');
  assert.equal(internals.plugins.path.delimiter, ':');
  assert.equal(internals.convertFileSrc('plugin:opener|open_url', 'ipc'), 'ipc://localhost/plugin%3Aopener%7Copen_url');
  assert.equal(internals.convertFileSrc('a b'), 'asset://localhost/a%20b');

  // ---- scheme route ----
  answer(200, { 'Kestrin-Response': 'ok', 'Content-Type': 'application/json' }, '{"v":1}');
  const map = new Map([['k', 1]]);
  const tagged = { __KESTRIN_TO_IPC_KEY__() { return 'tagged'; } };
  assert.deepEqual(plain(await internals.invoke('plugin:app|name', { m: map, t: tagged, b: new Uint8Array([7]) },
    { headers: { 'X-Extra': 'x' } })), { v: 1 });
  let f = fetches.at(-1);
  assert.equal(f.url, 'ipc://localhost/plugin%3Aapp%7Cname');
  assert.equal(f.init.method, 'POST');
  assert.equal(new Headers(f.init.headers).get('Content-Type'), 'application/json');
  assert.equal(new Headers(f.init.headers).get('Kestrin-Invoke-Key'), doc.key);
  assert.equal(new Headers(f.init.headers).get('X-Extra'), 'x');
  assert.match(new Headers(f.init.headers).get('Kestrin-Callback'), /^\d+$/);
  assert.match(new Headers(f.init.headers).get('Kestrin-Error'), /^\d+$/);
  // A page header that names Content-Type in another case is replaced, not doubled.
  await internals.invoke('plugin:app|version', { v: 1 }, { headers: { 'content-type': 'text/x' } });
  assert.equal(new Headers(fetches.at(-1).init.headers).get('Content-Type'), 'application/json');
  assert.equal(f.init.body, '{"m":{"k":1},"t":"tagged","b":[7]}');
  assert.equal(internals.callbacks.size, 0, 'both callbacks are gone after the answer');

  answer(200, { 'Kestrin-Response': 'error', 'Content-Type': 'application/json' }, '"Command x not allowed by ACL"');
  await assert.rejects(internals.invoke('x'), (e) => e === 'Command x not allowed by ACL');
  answer(200, { 'Kestrin-Response': 'ok', 'Content-Type': 'text/plain' }, 'hello');
  assert.equal(await internals.invoke('x'), 'hello');
  answer(200, { 'Kestrin-Response': 'ok', 'Content-Type': 'application/octet-stream' }, new Uint8Array([1, 2]));
  const buffer = await internals.invoke('x');
  assert.ok(buffer instanceof ArrayBuffer);
  assert.deepEqual([...new Uint8Array(buffer)], [1, 2]);

  // An array payload travels as the bytes it names, not as the text "1,2,255".
  answer(200, { 'Kestrin-Response': 'ok', 'Content-Type': 'application/json' }, 'null');
  await internals.invoke('x', [1, 2, 255]);
  f = fetches.at(-1);
  assert.equal(new Headers(f.init.headers).get('Content-Type'), 'application/octet-stream');
  assert.deepEqual([...f.init.body], [1, 2, 255]);
  // invoke(cmd) sends the empty object.
  await internals.invoke('x');
  assert.equal(fetches.at(-1).init.body, '{}');

  // ---- a failing scheme route switches to the message route for good ----
  fetchImpl = () => Promise.reject(new TypeError('blocked'));
  const pending = internals.invoke('plugin:app|version', { a: 1 }, { headers: { h: 'v' } });
  await tick();
  assert.ok(warnings.some((w) => w.startsWith('IPC custom protocol failed, Kestrin will now use the postMessage interface instead')));
  assert.equal(posted.length, 1);
  const message = JSON.parse(posted[0]);
  assert.equal(message.cmd, 'plugin:app|version');
  assert.deepEqual(message.payload, { a: 1 });
  assert.deepEqual(message.options, { headers: { h: 'v' }, customProtocolIpcBlocked: true });
  assert.equal(message.__KESTRIN_INVOKE_KEY__, doc.key);
  internals.runCallback(message.callback, '0.1.0');
  assert.equal(await pending, '0.1.0');
  const fetchCount = fetches.length;
  const second = internals.invoke('y');
  assert.equal(fetches.length, fetchCount, 'no further scheme requests');
  const m2 = JSON.parse(posted[1]);
  internals.runCallback(m2.error, 'refused');
  await assert.rejects(second, (e) => e === 'refused');

  // ---- callbacks ----
  internals.runCallback(123, null);
  assert.ok(warnings.some((w) => w.startsWith("[KESTRIN] Couldn't find callback id 123")));
  const seen = [];
  const keep = internals.transformCallback((d) => seen.push(d));
  internals.runCallback(keep, 1);
  internals.runCallback(keep, 2);
  assert.deepEqual(seen, [1, 2]);
  const once = internals.transformCallback((d) => seen.push(d), true);
  internals.runCallback(once, 3);
  assert.equal(internals.callbacks.has(once), false);

  // ---- events ----
  const events = [];
  internals.callbacks.set(777, (e) => events.push(e));
  vm.runInContext(doc.listen, context);
  assert.deepEqual(plain(window.__internal_unstable_listeners_object_id__['game:tick'][5]),
    { target: { kind: 'Any' }, handlerId: 777 });
  vm.runInContext(doc.emit, context);
  vm.runInContext(doc.emitNoPayload, context);
  assert.deepEqual(plain(events), [{ event: 'game:tick', payload: { x: 1 }, id: 5 },
    { event: 'game:tick', payload: null, id: 5 }]);
  vm.runInContext(doc.unlisten, context);
  assert.equal(internals.callbacks.has(777), false);

  // ---- drag regions ----
  assert.ok(mousedown, 'the drag handler listens for mousedown');
  const el = (tagName, attrs = {}) => ({
    nodeType: 1, tagName,
    hasAttribute: (n) => n in attrs,
    getAttribute: (n) => (n in attrs ? attrs[n] : null),
  });
  const R = 'data-kestrin-drag-region';
  function press(path, { button = 0, detail = 1 } = {}) {
    // This document already switched to the message route above.
    const before = posted.length;
    const flags = { prevented: false, stopped: false };
    mousedown({
      button, detail, composedPath: () => [...path, { nodeType: 9 }],
      preventDefault: () => { flags.prevented = true; },
      stopImmediatePropagation: () => { flags.stopped = true; },
    });
    const call = posted.length > before ? JSON.parse(posted.at(-1)).cmd : null;
    if (call) assert.ok(flags.prevented && flags.stopped);
    else assert.ok(!flags.prevented && !flags.stopped);
    return call;
  }
  const DRAG = 'plugin:window|start_dragging', MAX = 'plugin:window|internal_toggle_maximize';
  const cases = [
    [[el('DIV', { [R]: '' })], {}, DRAG],
    [[el('DIV', { [R]: 'true' })], { detail: 2 }, MAX],
    [[el('DIV', { [R]: 'true' })], { detail: 3 }, null],
    [[el('DIV', { [R]: 'true' })], { button: 1 }, null],
    [[el('SPAN'), el('DIV', { [R]: '' })], {}, null],
    [[el('SPAN'), el('DIV', { [R]: 'deep' })], {}, DRAG],
    [[el('SPAN'), el('DIV', { [R]: 'false' }), el('DIV', { [R]: 'deep' })], {}, null],
    [[el('SPAN', { [R]: 'other' }), el('DIV', { [R]: 'deep' })], {}, DRAG],
    [[el('BUTTON'), el('DIV', { [R]: 'deep' })], {}, null],
    [[el('BUTTON', { [R]: 'true' }), el('DIV', { [R]: 'deep' })], {}, DRAG],
    [[el('A'), el('DIV', { [R]: 'deep' })], {}, null],
    [[el('SPAN', { tabindex: '-1' }), el('DIV', { [R]: 'deep' })], {}, DRAG],
    [[el('SPAN', { tabindex: '0' }), el('DIV', { [R]: 'deep' })], {}, null],
    [[el('SPAN', { contenteditable: 'false' }), el('DIV', { [R]: 'deep' })], {}, DRAG],
    [[el('SPAN', { contenteditable: '' }), el('DIV', { [R]: 'deep' })], {}, null],
    [[el('SPAN', { role: 'switch' }), el('DIV', { [R]: 'deep' })], {}, null],
    [[el('SPAN', { role: 'note' }), el('DIV', { [R]: 'deep' })], {}, DRAG],
    [[el('SPAN')], {}, null],
  ];
  cases.forEach(([path, options, expected], i) => assert.equal(press(path, options), expected, `drag case ${i}`));
  await tick();
}

main().then(() => { console.log('all passed'); }, (e) => { console.error(e); process.exit(1); });
