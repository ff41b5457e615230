#!/usr/bin/env node
// The page scripts in their Windows form, in Debian's Chromium, against the real bridge
// core. Chromium stands in for the web view runtime:
//  - https://ipc.localhost and https://kestrin.localhost are answered by the shell (the
//    host executable) behind a loopback HTTPS server, so every call is a real cross-origin
//    POST with the browser's own CORS preflight; the host names and the pages' own origins
//    (https://game.test, https://other.test) reach that server through the browser's
//    host-resolver rules, and every other name resolves to nothing;
//  - window.chrome.webview.postMessage is a binding that hands the text and the sending
//    frame's URL to the shell; the scripts the shell evaluates run in the top document
//    through the browser's own evaluation, without waiting, as the runtime's script
//    execution does;
//  - the shell's scripts are added for every new document, in every frame, before the
//    page's own.
// Everything listens on 127.0.0.1 and ends with the run.
//
//   battery.mjs --host <chromium_bridge_host> --pages <folder> [--chromium /usr/bin/chromium]
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { createRequire } from 'node:module';

const args = Object.fromEntries(
  process.argv.slice(2).reduce((pairs, a, i, all) => (a.startsWith('--') ? [...pairs, [a.slice(2), all[i + 1]]] : pairs), []));
const CHROMIUM = args.chromium || '/usr/bin/chromium';
const KEY = 'Chromium-battery-key'; // the host's invoke key
const LOCAL = 'https://kestrin.localhost';
const GAME = 'https://game.test';
const OTHER = 'https://other.test';
const SERVED = ['ipc.localhost', 'kestrin.localhost'];
const PAGE_HOSTS = ['game.test', 'other.test'];
const denied = (cmd) => ({ err: `Command ${cmd} not allowed by ACL` });

let chromium;
try {
  // Installed next to this folder's package.json by scripts/setup.
  ({ chromium } = createRequire(import.meta.url)('playwright-core'));
} catch (e) {
  console.error('battery: playwright-core is not installed; run scripts/setup (' + e.message + ')');
  process.exit(1);
}
if (!fs.existsSync(CHROMIUM)) {
  console.error(`battery: ${CHROMIUM} is missing; run scripts/setup`);
  process.exit(1);
}

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'mv-chromium-'));
const cleanups = [() => fs.rmSync(tmp, { recursive: true, force: true })];

// ---- certificate for every name the browser is sent to ----
function makeCertificate() {
  const key = path.join(tmp, 'key.pem');
  const cert = path.join(tmp, 'cert.pem');
  execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
    '-keyout', key, '-out', cert, '-days', '2', '-subj', '/CN=marrowvale-battery',
    '-addext', 'subjectAltName=' + [...SERVED, ...PAGE_HOSTS].map((h) => 'DNS:' + h).join(',')], { stdio: 'ignore' });
  const pem = fs.readFileSync(cert);
  const spki = new crypto.X509Certificate(pem).publicKey.export({ type: 'spki', format: 'der' });
  return { key: fs.readFileSync(key), cert: pem, spki: crypto.createHash('sha256').update(spki).digest('base64') };
}

// ---- the shell ----
class Host {
  constructor(exe) {
    this.pending = new Map();
    this.next = 1;
    this.onEval = () => {};
    this.proc = spawn(exe, ['--pages', args.pages, '--data', path.join(tmp, 'data'), '--start-url', GAME + '/play'],
      { stdio: ['pipe', 'pipe', 'inherit'] });
    this.exited = new Promise((r) => this.proc.on('exit', (code, signal) => r({ code, signal })));
    this.ready = new Promise((resolve, reject) => {
      this.exited.then((e) => reject(new Error('the host ended: ' + JSON.stringify(e))));
      readline.createInterface({ input: this.proc.stdout }).on('line', (text) => {
        const line = JSON.parse(text);
        if (line.ready) resolve(line.scripts);
        else if ('answer' in line) {
          this.pending.get(line.answer)(line);
          this.pending.delete(line.answer);
        } else if ('eval' in line) this.onEval(line.eval);
      });
    });
  }
  send(line) { this.proc.stdin.write(JSON.stringify(line) + '\n'); }
  request(url, method, headers, body) {
    const id = this.next++;
    const answered = new Promise((r) => this.pending.set(id, r));
    this.send({ request: id, url, method, headers, body: body.toString('base64') });
    return answered;
  }
  async stop() {
    this.proc.stdin.end();
    const ended = await Promise.race([this.exited, new Promise((r) => setTimeout(() => r(null), 10000))]);
    if (!ended) this.proc.kill('SIGKILL');
    return ended;
  }
}

// ---- the loopback server: the shell's two hosts, and the pages' own origins ----
function startServer(tls, host) {
  const state = { ipcDown: false, log: [], stray: [] };
  const server = https.createServer({ key: tls.key, cert: tls.cert }, (req, res) => {
    const name = (req.headers.host || '').replace(/:\d+$/, '');
    const chunks = [];
    let size = 0;
    // Bodies are the pages' own and small; a runaway one ends its connection.
    req.on('data', (c) => {
      size += c.length;
      if (size > 16 << 20) req.destroy();
      else chunks.push(c);
    });
    req.on('end', async () => {
      if (SERVED.includes(name)) {
        state.log.push({ host: name, method: req.method, path: req.url, origin: req.headers.origin || null,
          dropped: state.ipcDown && name === 'ipc.localhost' });
        // The scheme not served at all: the connection ends without an answer.
        if (state.ipcDown && name === 'ipc.localhost') return req.socket.destroy();
        const headers = [];
        for (let i = 0; i < req.rawHeaders.length; i += 2) headers.push([req.rawHeaders[i], req.rawHeaders[i + 1]]);
        const a = await host.request(`https://${name}${req.url}`, req.method, headers, Buffer.concat(chunks));
        const out = {};
        for (const [k, v] of a.headers) out[k] = v;
        res.writeHead(a.status, out);
        return res.end(Buffer.from(a.body, 'base64'));
      }
      if (PAGE_HOSTS.includes(name)) {
        const file = path.join(args.pages, path.basename(req.url.split('?')[0]));
        if (!fs.existsSync(file)) return res.writeHead(404).end();
        res.writeHead(200, { 'Content-Type': file.endsWith('.js') ? 'text/javascript' : 'text/html; charset=utf-8',
          'Cache-Control': 'no-store' });
        return res.end(fs.readFileSync(file));
      }
      state.stray.push(name + req.url);
      res.writeHead(421).end();
    });
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({ server, state })));
}

// ---- the cases ----
// Read-only globals and the Windows forms of what the scripts were built with.
function checkGlobals(g, where) {
  for (const key of ['isKestrin', '__KESTRIN_INTERNALS__', 'ipc'])
    assert.deepEqual(g[key], { writable: false, configurable: false, enumerable: false,
      type: key === 'isKestrin' ? 'boolean' : 'object' }, `${where}: window.${key}`);
  for (const [key, d] of Object.entries(g)) {
    if (!key.startsWith('internals.')) continue;
    assert.ok(d, `${where}: ${key} is missing`);
    assert.equal(d.writable, false, `${where}: ${key} is writable`);
    assert.equal(d.configurable, false, `${where}: ${key} is configurable`);
  }
  assert.deepEqual(g.after, { isKestrin: true, sameInternals: true, invoke: 'function', postMessage: 'function',
    ipc: 'object' }, where);
  assert.deepEqual(g.forms, {
    path: { sep: '\\', delimiter: ';' },
    metadata: { currentWindow: { label: 'main' }, currentWebview: { label: 'main' } },
    pattern: { pattern: 'brownfield' },
    assetUrl: 'https://asset.localhost/a%20b%2Fc.png',
    ipcUrl: 'https://ipc.localhost/plugin%3Aopener%7Copen_url',
    webMessages: 'function',
  }, where);
}

// Commands that every page may reach in the same way, whatever its origin.
const FOR_EVERY_PAGE = [
  ['hello', 'hello', {}, undefined, { err: 'Command hello not found' }],
  ['nosuch', 'plugin:nosuch|x', {}, undefined, denied('plugin:nosuch|x')],
  ['ungranted', 'plugin:window|close', {}, undefined, denied('plugin:window|close')],
  // A header of the page's own: the browser asks first whether the shell takes it.
  ['fetchBadId', 'plugin:__KESTRIN_CHANNEL__|fetch', null, { headers: { 'Kestrin-Channel-Id': 'abc' } },
    { err: 'missing channel id header' }],
  ['fetchUnknown', 'plugin:__KESTRIN_CHANNEL__|fetch', null, { headers: { 'Kestrin-Channel-Id': '4000000000' } },
    { err: 'data not found' }],
];
const GRANTED = [
  ['version', 'plugin:app|version', {}, undefined, { ok: '0.1.0' }],
  ['name', 'plugin:app|name', {}, undefined, { ok: 'Marrowvale Online' }],
  ['isFullscreen', 'plugin:window|is_fullscreen', {}, undefined, { ok: false }],
  // Bytes travel as bytes on the scheme route; a web message is text, so there they are
  // numbers both ways.
  ['bytes', 'plugin:probe|echo', { bytes: [0, 1, 254, 255] }, undefined, { ok: { bytes: [0, 1, 254, 255] } },
    { ok: [0, 1, 254, 255] }],
  ['json', 'plugin:probe|echo', { a: [1, 'two', null] }, undefined, { ok: { a: [1, 'two', null] } }],
  ['badArgs', 'plugin:window|set_title', { value: 7 }, undefined,
    { err: 'invalid args `value` for command `set_title`: invalid type: integer `7`, expected a string' }],
];
const asCalls = (table) => table.map(([name, cmd, payload, options]) => [name, cmd, payload, options]);
const expected = (table, refuse, messages = false) => Object.fromEntries(table.map(
  ([name, cmd, , , want, wantByMessage]) => [name, refuse ? denied(cmd) : messages && wantByMessage || want]));

const LARGE_SUM = [...Array(2000).keys()].reduce((s, i) => s + (i % 251), 0);
const stream = (messages) => ({
  answer: { ok: null },
  messages: [
    { index: 0, message: { n: 1 } },
    { index: 1, message: { bytes: [1, 2, 3] } },
    { index: 2, message: { text: 9000, chars: 'x' } },
    // Too large to go inline, so fetched with a call of its own, whose bytes arrive as
    // numbers when that call goes by web message.
    { index: 3, message: messages ? { numbers: 2000, sum: LARGE_SUM } : { bytes: 2000, sum: LARGE_SUM } },
  ],
  end: 4,
});

function checkEvents(e, where) {
  assert.equal(typeof e.listen.ok, 'number', `${where}: listen ${JSON.stringify(e.listen)}`);
  assert.deepEqual([e.emit, e.emitBare, e.unlisten, e.emitAfter, e.emitFence],
    [{ ok: null }, { ok: null }, { ok: null }, { ok: null }, { ok: null }], where);
  assert.deepEqual(e.got, [
    { event: 'mv-test', payload: { a: [1, 'two'] }, id: 'listener' },
    { event: 'mv-test', payload: null, id: 'listener' },
  ], `${where}: events received`);
  assert.deepEqual(e.fence.event, 'mv/fence', where);
  assert.deepEqual(e.fence.payload, 'fence', where);
  assert.match(e.badName.err, /^invalid args `event` for command `listen`: Event name must include only/, where);
}

// A frame of another origin inside the page: never taken for its parent, on either route.
// `title`: the window title a call from the top page reads afterwards (local pages only).
async function checkForeignFrame(t, title) {
  const frame = t.page.frames().find((f) => f.url().startsWith(OTHER));
  assert.ok(frame, 'the frame of other.test');
  checkGlobals(await frame.evaluate(() => mv.globals()), 'frame of another origin');
  assert.deepEqual(await frame.evaluate(() => mv.invoke('plugin:window|set_title', { value: 'set by a foreign frame' })),
    denied('plugin:window|set_title'));
  // The message route's answer goes to the top document, which knows no such callback.
  const warned = t.waitConsole(/Couldn't find callback id/);
  await frame.evaluate(() => { mv.blockSchemeRoute(); mv.fire('plugin:window|set_title', { value: 'set by a foreign frame' }); });
  await warned;
  assert.equal(await frame.evaluate(() => mv.blocked()), 1);
  const messages = t.messages.filter((m) => m.source.startsWith(OTHER));
  assert.equal(messages.length, 1, 'one web message from the frame, sent with its own URL');
  assert.equal(messages[0].source, OTHER + '/battery.html?frame-of=' + t.origin);
  if (title) assert.deepEqual(await t.top(() => mv.invoke('plugin:window|title')), title);
}

const CASES = [
  ['scripts are the Windows form, added in order', async (t) => {
    // Web messages, bootstrap, transport, metadata, main; path, event and window groups.
    assert.equal(t.scripts.length, 8);
    assert.match(t.scripts[0], /const osName = "windows";/);
    assert.match(t.scripts[0], /window\.chrome\.webview\.postMessage/);
    assert.match(t.scripts[2], /const invokeKey = "Chromium-battery-key";/);
    assert.match(t.scripts[4], /const protocolScheme = "https";/);
  }],

  ['remote page: globals, every command refused on both routes, a foreign frame', async (t) => {
    await t.open(GAME + '/battery.html?frame=' + encodeURIComponent(OTHER + '/battery.html?frame-of=' + GAME));
    checkGlobals(await t.top(() => mv.globals()), 'remote page');
    const calls = await t.top((c) => mv.calls(c), asCalls([...FOR_EVERY_PAGE, ...GRANTED]));
    assert.deepEqual(calls, { ...expected(FOR_EVERY_PAGE, false), ...expected(GRANTED, true) });
    assert.deepEqual(await t.top(() => mv.stream()), { answer: denied('plugin:probe|stream') });
    assert.deepEqual(await t.top(() => mv.invoke('plugin:event|listen', { event: 'x', target: { kind: 'Any' }, handler: 1 })),
      denied('plugin:event|listen'));
    // The browser asked the shell first, from the page's own origin, and the shell let
    // the call through.
    const preflights = t.served.filter((r) => r.method === 'OPTIONS' && r.host === 'ipc.localhost');
    assert.ok(preflights.length > 0 && preflights.every((r) => r.origin === GAME), JSON.stringify(preflights));
    assert.deepEqual(new Set(t.served.filter((r) => r.method === 'POST').map((r) => r.origin)), new Set([GAME]));

    await t.top(() => mv.blockSchemeRoute());
    const message = await t.top((c) => mv.calls(c), asCalls([...FOR_EVERY_PAGE, ...GRANTED]));
    assert.deepEqual(message, { ...expected(FOR_EVERY_PAGE, false), ...expected(GRANTED, true) });
    assert.equal(await t.top(() => mv.blocked()), 1, 'one refused request, then the message route for good');
    assert.ok(t.messages.length > 0 && t.messages.every((m) => m.source.startsWith(GAME + '/battery.html?frame=')));
    await checkForeignFrame(t, null);
  }],

  ["local page: granted commands, channels and events on both routes, a foreign frame", async (t) => {
    await t.open(LOCAL + '/battery.html?frame=' + encodeURIComponent(OTHER + '/battery.html?frame-of=' + LOCAL));
    checkGlobals(await t.top(() => mv.globals()), 'local page');
    const want = { ...expected(FOR_EVERY_PAGE, false), ...expected(GRANTED, false) };
    assert.deepEqual(await t.top((c) => mv.calls(c), asCalls([...FOR_EVERY_PAGE, ...GRANTED])), want);
    assert.deepEqual(await t.top(() => mv.stream()), stream(false), 'channel, scheme route');
    checkEvents(await t.top(() => mv.events()), 'events, scheme route');
    // Structured results of the message route come by channel unless the caller says the
    // scheme route failed; the large one is stored and fetched over the scheme route.
    const big = { s: 'y'.repeat(9000) };
    assert.deepEqual(await t.top(([k, b]) => mv.rawMessage(k, 'plugin:probe|echo', b, false), [KEY, big]),
      { ok: { s: { text: 9000, chars: 'y' } } });
    assert.deepEqual(await t.top(([k]) => mv.rawMessage(k, 'plugin:probe|echo', [1, 2], false), [KEY]), { ok: [1, 2] });
    assert.ok(t.served.some((r) => r.method === 'POST' && r.path === '/plugin%3A__KESTRIN_CHANNEL__%7Cfetch'));
    assert.ok(t.served.some((r) => r.method === 'OPTIONS' && r.origin === LOCAL));
    assert.ok(t.served.every((r) => r.host !== 'ipc.localhost' || r.origin === LOCAL), 'calls come from the local origin');

    await t.top(() => mv.blockSchemeRoute());
    assert.deepEqual(await t.top((c) => mv.calls(c), asCalls([...FOR_EVERY_PAGE, ...GRANTED])),
      { ...expected(FOR_EVERY_PAGE, false), ...expected(GRANTED, false, true) });
    assert.deepEqual(await t.top(() => mv.invoke('plugin:window|set_title', { value: 'set by the local page' })),
      { ok: null });
    assert.deepEqual(await t.top(() => mv.stream()), stream(true), 'channel, message route');
    checkEvents(await t.top(() => mv.events()), 'events, message route');
    assert.equal(await t.top(() => mv.blocked()), 1);
    await checkForeignFrame(t, { ok: 'set by the local page' });
    await t.top(() => mv.invoke('plugin:window|set_title', { value: 'Marrowvale Online' }));
  }],

  ['scheme not served: the first call falls back to web messages, the rest go there at once', async (t) => {
    t.state.ipcDown = true;
    try {
      const warned = t.waitConsole(/^IPC custom protocol failed, Kestrin will now use the postMessage interface instead/);
      await t.open(LOCAL + '/battery.html');
      assert.deepEqual(await t.top(() => mv.invoke('plugin:app|version')), { ok: '0.1.0' });
      await warned;
      const tried = t.served.filter((r) => r.host === 'ipc.localhost').length;
      assert.ok(tried >= 1 && t.served.every((r) => r.host !== 'ipc.localhost' || r.dropped));
      assert.deepEqual(await t.top(() => mv.stream()), stream(true));
      assert.deepEqual(await t.top(() => mv.invoke('plugin:window|close')), denied('plugin:window|close'));
      assert.equal(t.served.filter((r) => r.host === 'ipc.localhost').length, tried, 'no further scheme request');

      await t.open(GAME + '/battery.html');
      assert.deepEqual(await t.top(() => mv.invoke('plugin:app|version')), denied('plugin:app|version'));
      assert.equal(t.messages.at(-1).source, GAME + '/battery.html');
    } finally {
      t.state.ipcDown = false;
    }
  }],
];

// ---- run ----
async function main() {
  const tls = makeCertificate();
  const host = new Host(args.host);
  cleanups.unshift(() => host.stop());
  const scripts = await host.ready;
  const { server, state } = await startServer(tls, host);
  cleanups.unshift(() => new Promise((r) => server.close(r)));
  const port = server.address().port;

  const rules = [...SERVED, ...PAGE_HOSTS].map((h) => `MAP ${h} 127.0.0.1:${port}`).concat('MAP * ~NOTFOUND');
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: ['--host-resolver-rules=' + rules.join(', '), '--ignore-certificate-errors-spki-list=' + tls.spki,
      '--no-first-run', '--disable-background-networking', '--disable-component-update'],
  });
  cleanups.unshift(() => browser.close());
  const context = await browser.newContext();
  const messages = [];
  await context.exposeBinding('__mvWebMessage', ({ frame }, text) => {
    messages.push({ source: frame.url(), text: String(text) });
    host.send({ message: String(text), source: frame.url() });
  });
  // The runtime's web messages, as every document of the web view sees them.
  await context.addInitScript(() => {
    window.chrome = window.chrome || {};
    Object.defineProperty(window.chrome, 'webview',
      { value: Object.freeze({ postMessage: (m) => window.__mvWebMessage(String(m)) }) });
  });
  for (const s of scripts) await context.addInitScript({ content: s });
  const page = await context.newPage();
  const cdp = await context.newCDPSession(page);
  host.onEval = (script) => cdp.send('Runtime.evaluate', { expression: script }).catch(() => {});
  const consoleLines = [];
  let waiters = [];
  page.on('console', (m) => {
    consoleLines.push(m.text());
    waiters = waiters.filter((w) => !(w.re.test(m.text()) && (w.resolve(m.text()), true)));
  });

  let failed = 0;
  for (const [name, run] of CASES) {
    state.log.length = 0;
    messages.length = 0;
    const t = {
      scripts, page, state, messages, origin: null,
      get served() { return state.log; },
      open: async (url) => {
        t.origin = new URL(url).origin;
        await page.goto(url);
        await page.waitForFunction(() => window.mv && window.__KESTRIN_INTERNALS__);
      },
      top: (fn, arg) => page.evaluate(fn, arg),
      waitConsole: (re) => new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error('no console line ' + re)), 15000);
        waiters.push({ re, resolve: (x) => { clearTimeout(timer); resolve(x); } });
      }),
    };
    try {
      await run(t);
      console.log(`ok      ${name}`);
    } catch (e) {
      failed++;
      console.log(`FAILED  ${name}\n${e.stack || e}`);
      console.log('console of the page:\n  ' + consoleLines.slice(-20).join('\n  '));
    }
  }
  assert.deepEqual(state.stray, [], 'requests for names the battery does not serve');
  return failed;
}

let status = 1;
try {
  const failed = await main();
  console.log(failed ? `${failed} of ${CASES.length} cases failed` : `all ${CASES.length} cases passed`);
  status = failed ? 1 : 0;
} catch (e) {
  console.log('battery: ' + (e.stack || e));
} finally {
  for (const c of cleanups) {
    try { await c(); } catch (e) { /* already gone */ }
  }
}
process.exit(status);
