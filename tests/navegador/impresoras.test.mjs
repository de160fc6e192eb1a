// Printer trouble on the status page in a real headless Chromium, with the computer's
// printers served by a private CUPS scheduler: one printer works, one is out of paper (its
// back-end reports it while the job waits), one queue is paused by hand. Screenshots of the
// page in light and dark are kept in BV_ARTEFACTOS.
//
// BV_RUTA_IMPRESION and BV_RUTA_COLA_DEMO name the built programs.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, rmSync, readdirSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { abrirNavegador, desbordes, esperar, puertoLibre, responde } from './apoyo.mjs';

const impresion = process.env.BV_RUTA_IMPRESION;
const colaDemo = process.env.BV_RUTA_COLA_DEMO;
const artefactos = process.env.BV_ARTEFACTOS || join(tmpdir(), 'brevanto-artefactos');
mkdirSync(artefactos, { recursive: true });
const cupsPrivado = join(dirname(fileURLToPath(import.meta.url)), '..', 'cups', 'cups-privado');

const dir = mkdtempSync(join(tmpdir(), 'bv-navegador-impresoras-'));
const cups = join(dir, 'cups');
const sinPapel = join(cups, 'salida', 'Cocina', 'sin-papel');
// A name as a driver's installer makes it, with no space to break it at.
const nombreLargo = 'EPSON_TM-T20III_Receipt_Printer_Barra_Terraza';
const hijos = [];
let navegador;
let puerto;
let entornoCups;
let cola;  // { url, codigo }

before(async () => {
  assert.ok(impresion && colaDemo, 'BV_RUTA_IMPRESION y BV_RUTA_COLA_DEMO');
  const salida = execFileSync(cupsPrivado, ['iniciar', cups, '--predeterminada', 'Cocina',
    'Caja=80x297', 'Cocina=80x297', 'Pausada=58x210', `${nombreLargo}=80x297`], { encoding: 'utf8' });
  entornoCups = Object.fromEntries(salida.trim().split('\n').map((l) => l.split(/=(.*)/s).slice(0, 2)));
  execFileSync('/usr/sbin/cupsdisable', ['Pausada'], { env: { ...process.env, ...entornoCups } });
  writeFileSync(sinPapel, '');

  const c = spawn(colaDemo, ['--cada', '2'], { stdio: ['ignore', 'pipe', 'inherit'] });
  hijos.push(c);
  let texto = '';
  c.stdout.on('data', (d) => { texto += d; });
  assert.ok(await esperar(() => /Código de conexión: (\S+)/.test(texto)), texto);
  cola = { url: /en (http:\/\/127\.0\.0\.1:\d+)\/Tpv/.exec(texto)[1], codigo: /Código de conexión: (\S+)/.exec(texto)[1] };

  puerto = await puertoLibre();
  const env = {
    ...process.env, ...entornoCups, LOCALAPPDATA: dir, HOME: dir, BV_PUERTO: String(puerto), BV_NO_INSTALAR: '1',
    PATH: '/usr/bin:/bin',
  };
  delete env.BV_CONFIG;
  delete env.BV_IMPRESORA_ARCHIVO;
  delete env.HTTP_PROXY;
  delete env.PRINTER;
  delete env.LPDEST;
  hijos.push(spawn(impresion, ['--segundo-plano'], { env, stdio: 'inherit' }));
  assert.ok(await esperar(() => responde(puerto)));

  navegador = await abrirNavegador();
});

after(async () => {
  await navegador?.close();
  for (const h of hijos) h.kill('SIGKILL');
  try { execFileSync(cupsPrivado, ['parar', cups]); } catch { /* already stopped */ }
  rmSync(dir, { recursive: true, force: true });
});

function fila(pagina, nombre) {
  return pagina.locator('#impresoras tr').filter({ hasText: nombre });
}

test('cada impresora con su problema, y los tickets que esperan lo dicen', async () => {
  const pagina = await navegador.newPage();
  await pagina.goto(`http://127.0.0.1:${puerto}/`);
  assert.equal(await pagina.locator('#impresoras tr').count(), 5, await pagina.locator('body').innerText());
  // The paused queue says so at once; the working one says nothing.
  assert.match(await fila(pagina, 'Pausada').innerText(), /En pausa/);
  assert.doesNotMatch(await fila(pagina, 'Caja').innerText(), /Sin papel|En pausa|Apagada|atascado|Tapa/);

  // The sample tickets go to the default printer, which has no paper: the first one makes
  // its back-end say so, and the next ones wait at the printer, each row telling why.
  await pagina.getByRole('textbox', { name: 'Código de conexión' }).fill(cola.codigo);
  await pagina.getByRole('button', { name: 'Conectar' }).click();
  await pagina.waitForURL(`http://127.0.0.1:${puerto}/`);
  assert.ok(await esperar(async () => {
    await pagina.reload();
    return /Sin papel/.test(await fila(pagina, 'Cocina').innerText()) &&
      /En espera en la impresora: Sin papel/.test(await pagina.locator('section', { hasText: 'Últimos trabajos' }).innerText());
  }, 30000), await pagina.locator('body').innerText());

  // A test print there says why nothing comes out.
  await fila(pagina, 'Cocina').getByRole('button', { name: 'Imprimir prueba' }).click();
  await pagina.waitForURL(`http://127.0.0.1:${puerto}/`);
  assert.equal(await pagina.getByRole('status').innerText(),
    'Prueba enviada a Cocina, pero la impresora avisa: Sin papel. Saldrá en cuanto se resuelva.');

  for (const colorScheme of ['light', 'dark']) {
    const c = await navegador.newPage({ colorScheme, viewport: { width: 900, height: 1000 } });
    await c.goto(`http://127.0.0.1:${puerto}/`);
    const color = await fila(c, 'Cocina').locator('strong').evaluate((e) => getComputedStyle(e).color);
    assert.equal(color, colorScheme === 'light' ? 'rgb(185, 28, 28)' : 'rgb(248, 113, 113)');
    await c.screenshot({ path: join(artefactos, `impresoras-${colorScheme === 'light' ? 'claro' : 'oscuro'}.png`), fullPage: true });
    // A phone's width, with the long name and the printers' troubles: all inside the cards.
    await c.setViewportSize({ width: 390, height: 844 });
    assert.deepEqual(await desbordes(c), []);
    await c.screenshot({ path: join(artefactos, `impresoras-movil-${colorScheme === 'light' ? 'claro' : 'oscuro'}.png`), fullPage: true });
    await c.close();
  }

  // Paper in: the waiting tickets come out and the printer's trouble is gone.
  rmSync(sinPapel);
  const carpeta = join(cups, 'salida', 'Cocina');
  assert.ok(await esperar(() => existsSync(carpeta) && readdirSync(carpeta).some((f) => f.endsWith('.bin'))));
  assert.ok(await esperar(async () => {
    await pagina.reload();
    return !/Sin papel/.test(await fila(pagina, 'Cocina').innerText());
  }, 20000));
  await pagina.close();
});
