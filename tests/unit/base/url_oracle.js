// Reference side of url_vs_node: reads the corpus the same way the C++ driver does and
// prints one JSON line per case: [href, origin] or null when the URL does not parse.
'use strict';
const fs = require('fs');

// Escapes of the corpus format: \t \n \r \\ \uXXXX \u{X...}. A lone surrogate stays in the
// string; the URL constructor turns it into U+FFFD, as it does for page scripts.
function unescape(s) {
  return s.replace(/\\(u\{([0-9A-Fa-f]+)\}|u([0-9A-Fa-f]{4})|.)/g, (m, all, braced, four) => {
    if (braced !== undefined) return String.fromCodePoint(parseInt(braced, 16));
    if (four !== undefined) return String.fromCharCode(parseInt(four, 16));
    switch (all) {
      case 't': return '\t';
      case 'n': return '\n';
      case 'r': return '\r';
      case '\\': return '\\';
      default: throw new Error('unknown escape \\' + all);
    }
  });
}

const text = fs.readFileSync(process.argv[2], 'utf8');
const out = [];
for (const line of text.split('\n')) {
  if (line === '' || line.startsWith('#')) continue;
  const tab = line.indexOf('\t');
  const input = unescape(tab < 0 ? line : line.slice(0, tab));
  const base = tab < 0 ? undefined : unescape(line.slice(tab + 1));
  let result = null;
  try {
    const u = base === undefined ? new URL(input) : new URL(input, base);
    result = [u.href, u.origin];
  } catch (e) {
    result = null;
  }
  out.push(JSON.stringify(result));
}
process.stdout.write(out.join('\n') + '\n');
