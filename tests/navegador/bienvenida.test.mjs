// The whole first run of the local-mode program in a real headless Chromium, with the demo
// package downloaded from the demo cloud into an empty data folder, the package's MariaDB
// and PHP, and the demo cloud as the account service:
//   1. the status page shows the start's progress and moves on to the first-run page;
//   2. the tabs switch without loading anything; creating an account leads through
//      "/Tpv?entrar=…" to the demo POS's sales screen;
//   3. a sale's ticket comes out of the program's own print agent on its file printer, byte
//      for byte as the POS queued it;
//   4. in a second, empty data folder, signing in to the demo account with "traer" ticked
//      leads to "/login", and the sample bar's data is there;
//   5. a tablet on a network of the test's own (network namespaces, as root) finds the POS
//      by its name "tpv.local" and its Chromium sees the notice, naming it, and no form;
//   6. a post from another site's page, without the form token, links nothing.
// Screenshots of each step are kept in BV_ARTEFACTOS.
//
// BV_RUTA_TPV names the built brevanto-tpv.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, existsSync, rmSync, copyFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { abrirNavegador, crearRed, esperar, puertoLibre, responde, sinRoot } from './apoyo.mjs';

const tpv = process.env.BV_RUTA_TPV;
// Only with the local-mode program built and named (scripts/test names it).
const sinPrograma = tpv ? false : 'BV_RUTA_TPV no está definida';
const artefactos = process.env.BV_ARTEFACTOS || join(tmpdir(), 'brevanto-artefactos');
mkdirSync(artefactos, { recursive: true });
const raizRepo = join(dirname(fileURLToPath(import.meta.url)), '..', '..');

const dir = mkdtempSync(join(tmpdir(), 'bv-navegador-bienvenida-'));
const hijos = [];
let navegador;
let nube;  // { url, paquetes, grupo }

function foto(pagina, nombre) {
  return pagina.screenshot({ path: join(artefactos, `bienvenida-${nombre}.png`), fullPage: true });
}

// What the demo cloud saw since the last call (its own /_demo/ requests left out).
async function vistoPorLaNube() {
  const r = await fetch(`${nube.url}/_demo/peticiones`);
  const lista = await r.json();
  await fetch(`${nube.url}/_demo/peticiones`, { method: 'DELETE' });
  return lista.filter((p) => !p.ruta.startsWith('/_demo/'));
}

// The program in an empty data folder of its own, with the package to be downloaded.
async function arrancar(nombre) {
  const datos = join(dir, nombre);
  mkdirSync(datos, { recursive: true });
  const puerto = await puertoLibre();
  const env = {
    ...process.env, LOCALAPPDATA: datos, HOME: datos, BV_PUERTO: String(puerto), BV_NO_INSTALAR: '1',
    BV_IMPRESORA_ARCHIVO: join(datos, 'tickets.bin'), BV_NUBE: nube.url, BV_PAQUETES: nube.paquetes,
    PATH: '/usr/bin:/bin',
  };
  delete env.BV_CONFIG;
  delete env.BV_MODO;
  delete env.HTTP_PROXY;
  delete env.http_proxy;
  const p = spawn(tpv, ['--segundo-plano'], { env, stdio: 'inherit' });
  hijos.push(p);
  assert.ok(await esperar(() => responde(puerto)));
  const raiz = join(datos, 'Brevanto', 'local');
  const log = () => {
    const f = join(datos, 'Brevanto', 'agente.log');
    return existsSync(f) ? readFileSync(f, 'utf8') : '';
  };
  const cfg = () => JSON.parse(readFileSync(join(raiz, 'local.json'), 'utf8'));
  return { puerto, raiz, datos, log, cfg, tickets: join(datos, 'tickets.bin') };
}

// Waits until the front door serves and returns its port.
async function puertoWeb(p) {
  assert.ok(await esperar(() => /TPV: Listo en http:\/\/localhost:(\d+)/.test(p.log()), 180000), p.log());
  return /TPV: Listo en http:\/\/localhost:(\d+)/.exec(p.log())[1];
}

before(async () => {
  if (sinPrograma) return;
  execFileSync(join(raizRepo, 'demo', 'paquete', 'construir'), ['--salida', join(dir, 'paquete')], { stdio: 'ignore' });
  const salida = execFileSync(join(raizRepo, 'demo', 'nube', 'arrancar'),
    ['--fondo', '--puerto', String(await puertoLibre()), '--datos', join(dir, 'nube'), '--paquetes', join(dir, 'paquete')],
    { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
  nube = {
    url: /BV_NUBE=(\S+)/.exec(salida)[1],
    paquetes: /BV_PAQUETES=(\S+)/.exec(salida)[1],
    grupo: Number(readFileSync(join(dir, 'nube', 'servidor.pid'), 'utf8')),
  };
  navegador = await abrirNavegador();
});

after(async () => {
  await navegador?.close();
  // SIGTERM: the program stops its database and workers before it ends.
  await Promise.all(hijos.map((h) => new Promise((ok) => {
    if (h.exitCode !== null) return ok();
    const limite = setTimeout(() => { h.kill('SIGKILL'); ok(); }, 25000);
    h.on('exit', () => { clearTimeout(limite); ok(); });
    h.kill('SIGTERM');
  })));
  if (nube?.grupo > 0) {
    try { process.kill(-nube.grupo, 'SIGTERM'); } catch { /* already gone */ }
  }
  rmSync(dir, { recursive: true, force: true });
});

// The tickets the POS queued, in order, as the application stored them.
function ticketsEnCola(p) {
  const app = join(p.raiz, 'datos', 'app');
  const salida = execFileSync('php', ['-r',
    'require "lib/base.php"; foreach (bd()->query("SELECT escpos FROM cola_impresion ORDER BY id") as $f) echo base64_encode($f["escpos"]), "\\n";'],
  { cwd: app, encoding: 'utf8' });
  return salida.split('\n').filter((l) => l !== '').map((l) => Buffer.from(l, 'base64'));
}

test('primera vez: crear la cuenta, vender e imprimir el ticket', { skip: sinPrograma }, async () => {
  const p = await arrancar('primera');
  const pagina = await navegador.newPage({ colorScheme: 'dark', viewport: { width: 900, height: 1000 } });

  // 1. The status page shows the start under way, then takes the browser to the POS.
  await pagina.goto(`http://127.0.0.1:${p.puerto}/`);
  const tpvSeccion = pagina.locator('section', { has: pagina.getByRole('heading', { name: 'TPV', exact: true }) });
  assert.match(await tpvSeccion.innerText(), /Preparando el TPV…/);
  await foto(pagina, '1-preparando');
  const web = await puertoWeb(p);
  await pagina.waitForURL(`http://localhost:${web}/`, { timeout: 30000 });
  assert.equal(await pagina.title(), 'Bienvenida · Brevanto TPV');
  assert.equal(await pagina.getByRole('heading', { level: 1 }).innerText(), 'Tu TPV en este ordenador');
  assert.equal(await pagina.evaluate(() => getComputedStyle(document.body).backgroundColor), 'rgb(15, 15, 17)');
  assert.equal(await pagina.getByRole('button', { name: 'Entrar' }).evaluate((b) => getComputedStyle(b).backgroundColor),
    'rgb(249, 115, 22)');
  await foto(pagina, '1-bienvenida');

  // 2. The tabs switch in the page: no request at all.
  const peticiones = [];
  pagina.on('request', (r) => peticiones.push(r.url()));
  const entrar = pagina.locator('form#entrar');
  const registrar = pagina.locator('form#registrar');
  assert.ok(await entrar.isVisible());
  assert.ok(!(await registrar.isVisible()));
  await pagina.getByRole('link', { name: 'Crear cuenta' }).click();
  assert.ok(await registrar.isVisible());
  assert.ok(!(await entrar.isVisible()));
  assert.equal(await pagina.getByRole('link', { name: 'Crear cuenta' }).getAttribute('aria-current'), 'page');
  assert.equal(await pagina.getByRole('link', { name: 'Ya tengo cuenta' }).getAttribute('aria-current'), null);
  assert.equal(pagina.url(), `http://localhost:${web}/`);
  assert.deepEqual(peticiones, []);
  assert.equal(await registrar.locator('input[name="password"]').getAttribute('autocomplete'), 'new-password');
  assert.deepEqual(await registrar.locator('select[name="tipo"] option').allInnerTexts(),
    ['Comercio / supermercado', 'Peluquería', 'Bar / restaurante']);

  await registrar.getByLabel('Nombre del negocio').fill('Bar El Navegador');
  await registrar.getByLabel('Correo electrónico (será tu usuario)').fill('navegador@ejemplo.es');
  await registrar.getByLabel('Contraseña').fill('clave-del-navegador');
  await registrar.getByLabel('Tipo de negocio').selectOption('restaurante');
  await registrar.locator('input[name="acepto"]').check();
  await foto(pagina, '2-crear-cuenta');
  const recorrido = [];
  pagina.on('response', (r) => { if (r.request().isNavigationRequest()) recorrido.push(r.url()); });
  // What the button shows once sent, written down by a listener that runs after the page's
  // own (the answer may replace the page before the test could look).
  await pagina.evaluate(() => document.querySelectorAll('form').forEach((f) => f.addEventListener('submit', () => {
    const b = f.querySelector('button');
    sessionStorage.setItem('boton', JSON.stringify([b.textContent, b.disabled]));
  })));
  await registrar.getByRole('button').click();
  await pagina.waitForURL(`http://localhost:${web}/Tpv`, { timeout: 120000 });
  assert.deepEqual(JSON.parse(await pagina.evaluate(() => sessionStorage.getItem('boton'))),
    ['Preparando… (hasta un minuto)', true]);
  assert.ok(recorrido.some((u) => /\/Tpv\?entrar=[^&]+$/.test(u)), recorrido.join('\n'));
  assert.match(await pagina.title(), /^Bar El Navegador/);
  assert.ok(await pagina.getByRole('button', { name: 'Cobrar e imprimir' }).isVisible());
  await foto(pagina, '2-ventas');
  assert.equal(p.cfg().token.length, 64);

  // 3. A sale; its ticket comes out of the program's print agent, byte for byte.
  await pagina.locator('input[type="number"]').first().fill('2');
  await pagina.getByRole('button', { name: 'Cobrar e imprimir' }).click();
  await pagina.waitForURL(/\/Tpv\?hecho=\d+$/);
  await foto(pagina, '3-vendido');
  // The print link is made by the periodic task, within a minute of the installation.
  assert.ok(await esperar(() => existsSync(p.tickets) && readFileSync(p.tickets).length > 0, 150000), p.log());
  const cola = ticketsEnCola(p);
  assert.equal(cola.length, 1);
  assert.ok(await esperar(() => Buffer.compare(readFileSync(p.tickets), cola[0]) === 0, 10000));
  assert.deepEqual(readFileSync(p.tickets).subarray(0, 2), Buffer.from('\x1b@', 'latin1'));
  await pagina.goto(`http://localhost:${web}/tickets`);
  assert.ok(await esperar(async () => {
    await pagina.reload();
    return /Impreso/.test(await pagina.locator('table').innerText());
  }, 15000));
  await foto(pagina, '3-impreso');

  // More sales once the print link is made, each at another moment of the print loop's wait
  // (it asks an empty queue again after 2 s): the ticket leaves as the sale is answered.
  const tardanzas = [];
  for (let i = 0; i < 4; i++) {
    await pagina.goto(`http://localhost:${web}/Tpv`);
    await pagina.waitForTimeout(300 + 500 * i);
    const antes = readFileSync(p.tickets).length;
    await pagina.locator('input[type="number"]').first().fill('1');
    await pagina.getByRole('button', { name: 'Cobrar e imprimir' }).click();
    await pagina.waitForURL(/\/Tpv\?hecho=\d+$/);
    const vendido = Date.now();
    assert.ok(await esperar(() => readFileSync(p.tickets).length > antes, 5000), p.log());
    tardanzas.push(Date.now() - vendido);
  }
  console.log(`de la venta al ticket (ms): ${tardanzas.join(', ')}`);
  assert.ok(tardanzas.every((t) => t < 250), `ms from each sale to its ticket: ${tardanzas.join(', ')}`);
  await pagina.close();
});

test('segunda vez: la tablet, un formulario ajeno y traer los datos de la nube', { skip: sinPrograma }, async () => {
  const respuesta = await fetch(`${nube.url}/_demo/muestra`, { method: 'POST', body: JSON.stringify({ email: 'demo@brevanto.es' }) });
  assert.equal(respuesta.status, 200);
  const p = await arrancar('segunda');
  const web = await puertoWeb(p);

  // 6. Another site's page posts a sign-in to the front door: no token, nothing linked.
  await vistoPorLaNube();
  const ajena = await navegador.newPage();
  await ajena.goto(`${nube.url}/`);
  await Promise.all([
    ajena.waitForURL(`http://localhost:${web}/bienvenida`),
    ajena.evaluate((destino) => {
      const f = document.createElement('form');
      f.method = 'post';
      f.action = destino;
      for (const [k, v] of Object.entries({ modo: 'entrar', email: 'demo@brevanto.es', password: 'demo1234', traer: '1' })) {
        const i = document.createElement('input');
        i.name = k;
        i.value = v;
        f.appendChild(i);
      }
      document.body.appendChild(f);
      f.submit();
    }, `http://localhost:${web}/bienvenida`),
  ]);
  assert.equal(await ajena.getByRole('alert').innerText(), 'La página ha caducado: recárgala');
  await foto(ajena, '6-formulario-ajeno');
  await ajena.close();
  assert.deepEqual((await vistoPorLaNube()).filter((v) => v.ruta === '/local.php'), []);
  assert.equal(p.cfg().token, undefined);
  assert.ok(!existsSync(join(p.raiz, 'datos', 'app', 'config.php')));

  // 4. Sign in with the bring-data box ticked: the sample bar arrives.
  const pagina = await navegador.newPage({ colorScheme: 'dark', viewport: { width: 900, height: 1000 } });
  await pagina.goto(`http://localhost:${web}/`);
  const entrar = pagina.locator('form#entrar');
  await entrar.getByLabel('Correo electrónico de tu cuenta').fill('demo@brevanto.es');
  await entrar.getByLabel('Contraseña').fill('demo1234');
  assert.ok(await entrar.locator('input[name="traer"]').isChecked());
  await foto(pagina, '4-entrar');
  await entrar.getByRole('button', { name: 'Entrar' }).click();
  await pagina.waitForURL(`http://localhost:${web}/login`, { timeout: 180000 });
  await foto(pagina, '4-login');
  await pagina.getByLabel('Usuario o correo').fill('admin');
  await pagina.getByLabel('Contraseña').fill('demo1234');
  await pagina.getByRole('button', { name: 'Entrar' }).click();
  await pagina.waitForURL(`http://localhost:${web}/Tpv`);
  assert.match(await pagina.title(), /^Bar La Plaza \(demostración\)/);
  assert.match(await pagina.locator('table').innerText(), /Ración de calamares/);
  await foto(pagina, '4-ventas');
  await pagina.goto(`http://localhost:${web}/tickets`);
  assert.equal(await pagina.locator('tbody tr').count(), 2);
  await foto(pagina, '4-tickets');
  assert.equal(p.cfg().token.length, 64);
  assert.deepEqual((await vistoPorLaNube()).filter((v) => v.ruta === '/local.php').map((v) => v.accion), ['entrar', 'exportar']);
  await pagina.close();
});

// 5. A tablet on the shop's network, made by the test: the program in the "POS" namespace with
// the package at hand, the tablet's Chromium in the other. The tablet finds the POS by its
// name with a multicast DNS query (tests/red/vecino_mdns.py, written from the RFC), hands the
// answer to the browser as its resolver would, and sees the notice naming the POS and no form.
test('una tablet en la red del local encuentra el TPV por su nombre', { skip: sinPrograma || sinRoot }, async () => {
  const red = crearRed();
  let p;
  try {
    const datos = join(dir, 'tablet');
    const raiz = join(datos, 'Brevanto', 'local');
    mkdirSync(raiz, { recursive: true });
    copyFileSync(join(dir, 'paquete', 'brevanto-local-linux.zip'), join(raiz, 'brevanto-local-linux.zip'));
    const env = {
      ...process.env, LOCALAPPDATA: datos, HOME: datos, BV_PUERTO: String(await puertoLibre()), BV_NO_INSTALAR: '1',
      BV_IMPRESORA_ARCHIVO: join(datos, 'tickets.bin'), BV_PAQUETES: 'http://127.0.0.1:9/', PATH: '/usr/bin:/bin',
    };
    for (const v of ['BV_SIN_NOMBRE', 'BV_CONFIG', 'BV_MODO', 'HTTP_PROXY', 'http_proxy']) delete env[v];
    p = spawn('/usr/sbin/ip', ['netns', 'exec', red.pos, tpv], { env, stdio: 'inherit' });
    const log = () => {
      const f = join(datos, 'Brevanto', 'agente.log');
      return existsSync(f) ? readFileSync(f, 'utf8') : '';
    };
    const nombre = /Nombre en la red: http:\/\/tpv\.local:(\d+)/;
    assert.ok(await esperar(() => nombre.test(log()), 120000), log());
    const web = nombre.exec(log())[1];

    const direccion = execFileSync('ip', ['netns', 'exec', red.tablet, 'python3',
      join(raizRepo, 'tests', 'red', 'vecino_mdns.py'), 'preguntar', red.vtablet, 'tpv.local'], { encoding: 'utf8' }).trim();
    assert.equal(direccion, red.ipPos);
    const navegadorTablet = await abrirNavegador({ red: red.tablet, argumentos: [`--host-resolver-rules=MAP tpv.local ${direccion}`] });
    try {
      const tablet = await navegadorTablet.newPage({ viewport: { width: 800, height: 1100 } });
      await tablet.goto(`http://tpv.local:${web}/`);
      const texto = await tablet.locator('main').innerText();
      assert.match(texto, /El TPV todavía no está preparado\. Termina la bienvenida en el ordenador donde está instalado\./);
      assert.ok(texto.includes(`abre http://tpv.local:${web}`), texto);
      assert.equal(await tablet.locator('form').count(), 0);
      await foto(tablet, '5-tablet');
    } finally {
      await navegadorTablet.close();
    }
  } finally {
    if (p && p.exitCode === null) {
      await new Promise((ok) => {
        const limite = setTimeout(ok, 25000);
        p.on('exit', () => { clearTimeout(limite); ok(); });
        p.kill('SIGTERM');
      });
    }
    red.borrar();
  }
});
