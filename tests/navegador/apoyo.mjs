// What every browser test needs: a free loopback port, waiting for a condition, knowing that
// a server answers, and a headless Chromium of the machine's own (Debian's package).
import net from 'node:net';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

// The programs these tests start announce no name on the machine's network (each test's env
// starts from process.env); a test on a network of its own removes it.
process.env.BV_SIN_NOMBRE = '1';

export function puertoLibre() {
  return new Promise((ok) => {
    const s = net.createServer().listen(0, '127.0.0.1', () => {
      const p = s.address().port;
      s.close(() => ok(p));
    });
  });
}

// True once pred is, checked every 50 ms for at most ms; its last answer otherwise.
export async function esperar(pred, ms = 10000) {
  const fin = Date.now() + ms;
  while (Date.now() < fin) {
    if (await pred()) return true;
    await new Promise((r) => setTimeout(r, 50));
  }
  return pred();
}

// Whether something accepts connections on 127.0.0.1:puerto.
export function responde(puerto) {
  return new Promise((ok) => {
    const s = net.connect(puerto, '127.0.0.1', () => { s.end(); ok(true); }).on('error', () => ok(false));
  });
}

// Playwright gives each launch a new, empty user-data-dir of its own. With red, the browser
// runs inside that network namespace (a tablet on a network the test made), started through
// `ip netns exec`; argumentos are added to its command line.
export function abrirNavegador({ red, argumentos = [] } = {}) {
  let ejecutable = '/usr/lib/chromium/chromium';
  if (red) {
    ejecutable = join(mkdtempSync(join(tmpdir(), 'bv-tablet-')), 'chromium');
    writeFileSync(ejecutable, `#!/bin/sh\nexec ip netns exec ${red} /usr/lib/chromium/chromium "$@"\n`, { mode: 0o755 });
  }
  return chromium.launch({
    executablePath: ejecutable,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync', ...argumentos],
  });
}

// Making network namespaces takes root; tests that need one are skipped otherwise.
export const sinRoot = process.getuid?.() === 0 ? false : 'hacen falta permisos de root para crear la red';

// A shop's network of the test's own: a "POS" and a "tablet" network namespace joined by a
// veth pair, with private addresses at both ends (10.213.3.1 and .2), multicast on. Nothing
// sent there reaches the machine's own interfaces. borrar() removes both (and the pair).
export function crearRed() {
  const id = process.pid;
  const red = { pos: `bvnpos${id}`, tablet: `bvntab${id}`, vpos: `bvnp${id}`, vtablet: `bvnt${id}`,
    ipPos: '10.213.3.1', ipTablet: '10.213.3.2' };
  const ip = (...a) => execFileSync('ip', a, { stdio: ['ignore', 'ignore', 'pipe'] });
  red.borrar = () => {
    for (const n of [red.pos, red.tablet]) {
      try { execFileSync('sh', ['-c', `ip netns pids ${n} | xargs -r kill -9; ip netns del ${n}`]); } catch { /* gone */ }
    }
  };
  try {
    ip('netns', 'add', red.pos);
    ip('netns', 'add', red.tablet);
    ip('-n', red.pos, 'link', 'add', red.vpos, 'type', 'veth', 'peer', 'name', red.vtablet, 'netns', red.tablet);
    ip('-n', red.pos, 'link', 'set', 'lo', 'up');
    ip('-n', red.tablet, 'link', 'set', 'lo', 'up');
    ip('-n', red.pos, 'addr', 'add', `${red.ipPos}/24`, 'dev', red.vpos);
    ip('-n', red.tablet, 'addr', 'add', `${red.ipTablet}/24`, 'dev', red.vtablet);
    ip('-n', red.pos, 'link', 'set', red.vpos, 'multicast', 'on', 'up');
    ip('-n', red.tablet, 'link', 'set', red.vtablet, 'multicast', 'on', 'up');
    ip('-n', red.tablet, 'route', 'add', '224.0.0.0/4', 'dev', red.vtablet);
  } catch (e) {
    red.borrar();
    throw e;
  }
  return red;
}

// What sticks out of the page or of a section's card at the page's current width, as lines
// that say where and by how much; empty when everything fits.
export function desbordes(pagina) {
  return pagina.evaluate(() => {
    const r = [];
    if (document.documentElement.scrollWidth > window.innerWidth) r.push(`página de ${document.documentElement.scrollWidth} px`);
    for (const s of document.querySelectorAll('section')) {
      if (s.scrollWidth > s.clientWidth) r.push(`${s.querySelector('h2')?.textContent}: ${s.scrollWidth} > ${s.clientWidth}`);
    }
    return r;
  });
}
