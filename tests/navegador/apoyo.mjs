// What every browser test needs: a free loopback port, waiting for a condition, knowing that
// a server answers, and a headless Chromium of the machine's own (Debian's package).
import net from 'node:net';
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

// Playwright gives each launch a new, empty user-data-dir of its own.
export function abrirNavegador() {
  return chromium.launch({
    executablePath: '/usr/lib/chromium/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
}
