// The demo game: a dusk scene over the vale that keeps moving, and what a game page may
// do in the shell. The page comes from a web server, as the real game does, so the shell
// treats it as remote: every command it asks for is refused, on purpose. What remains is
// what any web page has: pop-ups (the sign-in host's open inside the shell, other web and
// mail addresses go to the system's browser and mail program) and links (a link aimed at
// a new window is taken by the shell, which may open it only for its own pages).
(() => {
  const canvas = document.getElementById('scene');
  const ctx = canvas.getContext('2d');
  let width = 0, height = 0;

  function resize() {
    const scale = window.devicePixelRatio || 1;
    width = window.innerWidth;
    height = window.innerHeight;
    canvas.width = Math.round(width * scale);
    canvas.height = Math.round(height * scale);
    ctx.setTransform(scale, 0, 0, scale, 0, 0);
  }
  window.addEventListener('resize', resize);
  resize();

  // Fixed pseudo-random numbers, so the scene is the same on every start.
  let seed = 7;
  const random = () => ((seed = (seed * 16807) % 2147483647) - 1) / 2147483646;
  const stars = Array.from({ length: 160 }, () => ({ x: random(), y: random() * 0.55, r: random() * 1.4 + 0.3, p: random() * 6 }));
  const flies = Array.from({ length: 28 }, () => ({ x: random(), y: 0.72 + random() * 0.2, p: random() * 6, s: 0.3 + random() }));

  function ridge(offset, base, amplitude, roughness, colour, t, speed) {
    ctx.fillStyle = colour;
    ctx.beginPath();
    ctx.moveTo(0, height);
    for (let x = 0; x <= width + 8; x += 8) {
      const u = (x + t * speed) / width;
      const y = base + amplitude * (Math.sin(u * 5.1 + offset) * 0.6 + Math.sin(u * 13.7 + offset * 2) * 0.25 * roughness +
                                    Math.sin(u * 29.3 + offset * 3) * 0.15 * roughness);
      ctx.lineTo(x, height * y);
    }
    ctx.lineTo(width, height);
    ctx.closePath();
    ctx.fill();
  }

  function castle(x, y, s) {
    ctx.fillStyle = '#0b0822';
    ctx.fillRect(x, y - 60 * s, 120 * s, 60 * s);
    for (const [dx, h] of [[-10, 110], [40, 150], [100, 95]]) {
      ctx.fillRect(x + dx * s, y - h * s, 26 * s, h * s);
      ctx.beginPath();
      ctx.moveTo(x + (dx - 6) * s, y - h * s);
      ctx.lineTo(x + (dx + 13) * s, y - (h + 34) * s);
      ctx.lineTo(x + (dx + 32) * s, y - h * s);
      ctx.fill();
    }
    ctx.fillStyle = '#ffcf6e';
    for (const [wx, wy] of [[0, 80], [50, 120], [56, 84], [108, 70], [70, 40]]) ctx.fillRect(x + wx * s, y - wy * s, 6 * s, 9 * s);
  }

  function walker(t) {
    const x = ((t * 0.035) % (width + 200)) - 100;
    const y = height * 0.86;
    const step = Math.sin(t * 0.012) * 6;
    ctx.strokeStyle = '#07051a';
    ctx.fillStyle = '#07051a';
    ctx.lineWidth = 4;
    ctx.beginPath();
    ctx.arc(x, y - 46, 7, 0, Math.PI * 2);
    ctx.fill();
    ctx.beginPath();
    ctx.moveTo(x, y - 38); ctx.lineTo(x, y - 14);
    ctx.moveTo(x, y - 14); ctx.lineTo(x - step, y);
    ctx.moveTo(x, y - 14); ctx.lineTo(x + step, y);
    ctx.moveTo(x, y - 32); ctx.lineTo(x + 14, y - 26);
    ctx.stroke();
    const glow = ctx.createRadialGradient(x + 16, y - 22, 1, x + 16, y - 22, 40);
    glow.addColorStop(0, '#ffe2a0');
    glow.addColorStop(0.2, '#ffb84d99');
    glow.addColorStop(1, '#ffb84d00');
    ctx.fillStyle = glow;
    ctx.beginPath();
    ctx.arc(x + 16, y - 22, 40, 0, Math.PI * 2);
    ctx.fill();
  }

  function frame(t) {
    const sky = ctx.createLinearGradient(0, 0, 0, height);
    sky.addColorStop(0, '#100b30');
    sky.addColorStop(0.45, '#3b2266');
    sky.addColorStop(0.7, '#c0587a');
    sky.addColorStop(0.82, '#f29e62');
    ctx.fillStyle = sky;
    ctx.fillRect(0, 0, width, height);

    for (const s of stars) {
      ctx.globalAlpha = 0.45 + 0.55 * Math.abs(Math.sin(t * 0.0012 + s.p));
      ctx.fillStyle = '#fff6da';
      ctx.fillRect(s.x * width, s.y * height, s.r, s.r);
    }
    ctx.globalAlpha = 1;

    const moonX = width * (0.15 + 0.7 * ((t * 0.00002) % 1));
    ctx.fillStyle = '#fdf3d0';
    ctx.beginPath();
    ctx.arc(moonX, height * 0.2, 34, 0, Math.PI * 2);
    ctx.fill();
    ctx.fillStyle = '#3b2266';
    ctx.beginPath();
    ctx.arc(moonX + 14, height * 0.19, 30, 0, Math.PI * 2);
    ctx.fill();

    ridge(0.3, 0.62, 0.07, 1, '#4a2a6e', t, 0.004);
    ridge(2.1, 0.7, 0.06, 1.4, '#2c1a52', t, 0.012);
    castle(width * 0.68, height * 0.74, Math.max(0.7, width / 1600));
    ridge(4.2, 0.8, 0.04, 0.8, '#17103a', t, 0.03);
    ridge(5.7, 0.9, 0.02, 0.5, '#0b0822', t, 0.07);

    for (const f of flies) {
      const x = (f.x * width + Math.sin(t * 0.0007 * f.s + f.p) * 40) % width;
      const y = f.y * height + Math.cos(t * 0.0011 * f.s + f.p) * 16;
      ctx.globalAlpha = 0.35 + 0.65 * Math.abs(Math.sin(t * 0.003 * f.s + f.p));
      ctx.fillStyle = '#ffe89a';
      ctx.beginPath();
      ctx.arc(x, y, 2.2, 0, Math.PI * 2);
      ctx.fill();
    }
    ctx.globalAlpha = 1;
    walker(t);
    requestAnimationFrame(frame);
  }
  requestAnimationFrame(frame);

  // Pop-ups and links, and where each of them went.
  const inShell = window.isKestrin === true;
  const status = document.getElementById('status');
  const tell = (text) => { status.textContent = text; };
  const signInHost = window.MV_SIGN_IN_HOST;

  function popup(url, name, features, places) {
    const opened = window.open(url, name, features);
    // The shell answers an allowed pop-up with its window and one it hands to the
    // system with none.
    tell(opened ? places.window : places.none);
  }
  document.getElementById('sign-in').addEventListener('click', () => {
    popup(`https://${signInHost}/signin?client=marrowvale-desktop`, 'signin', 'width=480,height=640', {
      window: inShell ? `The sign-in pop-up to ${signInHost} opened inside the shell, where the sign-in can finish.`
                      : `The sign-in pop-up to ${signInHost} opened in a new window.`,
      none: inShell ? `The shell handed the sign-in pop-up to your browser: ${signInHost} is not its sign-in host.`
                    : 'The browser blocked the sign-in pop-up.',
    });
  });
  document.getElementById('wiki').addEventListener('click', () => {
    popup('https://wiki.marrowvalegame.com/', '_blank', '', {
      window: inShell ? 'The wiki opened inside the shell.' : 'The wiki opened in a new window.',
      none: inShell ? 'The shell handed the wiki to your browser.' : 'The browser blocked the wiki pop-up.',
    });
  });
  document.getElementById('support').addEventListener('click', () => {
    popup('mailto:support@marrowvalegame.com?subject=Marrowvale%20Online', '_blank', '', {
      window: 'The support mail opened in a new window.',
      none: inShell ? 'The shell handed the support mail to your mail program.'
                    : 'The support mail went to your mail program.',
    });
  });
  // The shell's link script listens on the window before any page script, so by the time
  // this listener runs it has already taken the click or left it alone.
  const notes = document.getElementById('notes');
  window.addEventListener('click', (e) => {
    if (!e.composedPath().includes(notes)) return;
    tell(e.defaultPrevented && inShell
      ? 'The shell took the patch-notes link and asked its bridge to open it. The bridge opens links only for ' +
        'the shell\'s own pages, so nothing opened: that is by design. A remote page sends players to the web ' +
        'with a pop-up, like the wiki button.'
      : 'The patch notes opened as any link to a new window does.');
  });

  // Commands: the shell answers its own pages and refuses remote ones such as this.
  const commands = document.getElementById('commands');
  const head = document.getElementById('commands-head');
  const detail = document.getElementById('commands-detail');
  const command = 'plugin:app|version';
  const code = (text) => Object.assign(document.createElement('code'), { textContent: text });
  function show(state, headText, ...detailParts) {
    commands.dataset.state = state;
    head.textContent = headText;
    detail.replaceChildren(...detailParts.map((p) => (typeof p === 'string' ? document.createTextNode(p) : p)));
  }
  const asked = inShell
    ? window.__KESTRIN_INTERNALS__.invoke(command).then(
      (version) => show('answered', `The shell answered ${command}: version ${version}.`,
                        'This page is one of the shell\'s own, so its commands are answered.'),
      (error) => {
        const text = String(error);
        if (/not allowed/.test(text)) {
          show('refused', 'Remote page: the shell refuses its commands, by design.',
               'Asked for ', code(command), ', it answered ', code(text),
               ', as intended. Only the shell\'s own pages get answers.');
        } else {
          show('fault', 'The shell\'s bridge did not answer as it should.',
               'A remote page\'s commands are refused as not allowed; this answer is something else: ', code(text));
        }
      })
    : Promise.resolve(show('browser', 'Running in a browser, outside the shell.',
                           'There is no bridge here: pop-ups and links behave as in any browser tab.'));

  // The development server waits for this (scripts/run takes its screenshot then): the
  // shell has answered and a good number of frames of the scene are drawn.
  const drawn = new Promise((resolve) => {
    let frames = 0;
    const count = () => (++frames >= 30 ? resolve() : requestAnimationFrame(count));
    requestAnimationFrame(count);
  });
  const settled = Promise.race([asked, new Promise((resolve) => setTimeout(resolve, 5000))]);
  Promise.all([drawn, settled]).then(() => fetch('__ready').catch(() => {}));
})();
