// The status page in a real headless Chromium: paste a connection code (and a wrong one),
// print a test ticket from the printers table, search for printers, print from a POS page
// through "/directo" with real CORS (its own origin admitted, another refused), download the
// support report and open it, and fit a phone's width. Screenshots of the page in light and
// dark, wide and narrow, are kept in BV_ARTEFACTOS.
//
// BV_RUTA_IMPRESION and BV_RUTA_COLA_DEMO name the built programs.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, existsSync, rmSync, readdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { abrirNavegador, desbordes, esperar, puertoLibre, responde } from './apoyo.mjs';

const impresion = process.env.BV_RUTA_IMPRESION;
const colaDemo = process.env.BV_RUTA_COLA_DEMO;
const artefactos = process.env.BV_ARTEFACTOS || join(tmpdir(), 'brevanto-artefactos');
mkdirSync(artefactos, { recursive: true });

const dir = mkdtempSync(join(tmpdir(), 'bv-navegador-'));
const tickets = join(dir, 'tickets.bin');
const hijos = [];
let navegador;
let puerto;
let cola;  // { url, codigo }

function impreso() {
  return existsSync(tickets) ? readFileSync(tickets, 'latin1') : '';
}

before(async () => {
  assert.ok(impresion && colaDemo, 'BV_RUTA_IMPRESION y BV_RUTA_COLA_DEMO');
  // A demo print queue, to have a real connection code and a POS origin.
  const c = spawn(colaDemo, ['--cada', '3600'], { stdio: ['ignore', 'pipe', 'inherit'] });
  hijos.push(c);
  let salida = '';
  c.stdout.on('data', (d) => { salida += d; });
  assert.ok(await esperar(() => /Código de conexión: (\S+)/.test(salida)), salida);
  cola = {
    url: /en (http:\/\/127\.0\.0\.1:\d+)\/Tpv/.exec(salida)[1],
    codigo: /Código de conexión: (\S+)/.exec(salida)[1],
  };

  puerto = await puertoLibre();
  const env = {
    ...process.env, LOCALAPPDATA: dir, HOME: dir, BV_PUERTO: String(puerto), BV_NO_INSTALAR: '1',
    BV_IMPRESORA_ARCHIVO: tickets, PATH: '/usr/bin:/bin',
  };
  delete env.BV_CONFIG;
  delete env.HTTP_PROXY;
  const a = spawn(impresion, ['--segundo-plano'], { env, stdio: 'inherit' });
  hijos.push(a);
  assert.ok(await esperar(() => responde(puerto)));

  navegador = await abrirNavegador();
});

after(async () => {
  await navegador?.close();
  for (const h of hijos) h.kill('SIGKILL');
  rmSync(dir, { recursive: true, force: true });
});

test('pegar el código conecta el agente', async () => {
  const pagina = await navegador.newPage();
  await pagina.goto(`http://127.0.0.1:${puerto}/`);
  assert.equal(await pagina.title(), 'Impresión · Brevanto');
  assert.match(await pagina.locator('section', { hasText: 'Estado' }).innerText(), /falta el código de conexión/);
  await pagina.getByRole('textbox', { name: 'Código de conexión' }).fill(cola.codigo);
  await pagina.getByRole('button', { name: 'Conectar' }).click();
  await pagina.waitForURL(`http://127.0.0.1:${puerto}/`);
  assert.equal(await pagina.getByRole('status').innerText(), `Conectado con ${cola.url}. Los tickets saldrán solos.`);
  // Once the agent polls the queue, the state says so.
  assert.ok(await esperar(async () => {
    await pagina.reload();
    return /Conectado con/.test(await pagina.locator('section', { hasText: 'Estado' }).innerText());
  }));
  await pagina.close();
});

test('un código equivocado: el error junto al formulario, lo tecleado se queda, recargar no lo reenvía', async () => {
  const pagina = await navegador.newPage();
  await pagina.goto(`http://127.0.0.1:${puerto}/`);
  const campo = pagina.getByRole('textbox', { name: 'Código de conexión' });
  const tecleado = cola.codigo.slice(0, -5);
  await campo.fill(tecleado);
  await pagina.getByRole('button', { name: 'Conectar' }).click();
  await pagina.waitForURL(`http://127.0.0.1:${puerto}/`);
  const error = pagina.getByRole('alert');
  assert.match(await error.innerText(), /^El código no es válido/);
  // Under the form it is about, not at the top of the page.
  const seccion = pagina.locator('section', { has: pagina.locator('form[action="/codigo"]') });
  assert.equal(await seccion.getByRole('alert').count(), 1);
  assert.equal(await pagina.getByRole('status').count(), 0);
  assert.equal(await campo.inputValue(), tecleado);
  // The answer was a redirect: a reload asks for the page, and the error has gone.
  const peticiones = [];
  pagina.on('request', (r) => peticiones.push(`${r.method()} ${new URL(r.url()).pathname}`));
  await pagina.reload();
  assert.deepEqual(peticiones.filter((p) => !p.endsWith('/estado.json')), ['GET /']);
  assert.equal(await pagina.getByRole('alert').count(), 0);
  assert.equal(await campo.inputValue(), '');
  // Still linked to the queue of the code before.
  assert.match(await pagina.locator('section', { hasText: 'Estado' }).innerText(), new RegExp(`con ${cola.url}`));
  await pagina.close();
});

test('volver a buscar impresoras dice lo que ha encontrado', async () => {
  const pagina = await navegador.newPage();
  await pagina.goto(`http://127.0.0.1:${puerto}/`);
  await pagina.getByRole('button', { name: 'Volver a buscar impresoras' }).click();
  await pagina.waitForURL(`http://127.0.0.1:${puerto}/`);
  assert.equal(await pagina.getByRole('status').innerText(), 'Se ha encontrado 1 impresora: Archivo.');
  await pagina.close();
});

test('imprimir una prueba desde la tabla de impresoras', async () => {
  const pagina = await navegador.newPage();
  await pagina.goto(`http://127.0.0.1:${puerto}/`);
  const antes = impreso().length;
  await pagina.getByRole('row', { name: /Archivo/ }).getByRole('button', { name: 'Imprimir prueba' }).click();
  await pagina.waitForURL(`http://127.0.0.1:${puerto}/`);
  assert.equal(await pagina.getByRole('status').innerText(), 'Prueba enviada a Archivo.');
  const nuevo = impreso().slice(antes);
  assert.match(nuevo, /PRUEBA/);
  assert.match(nuevo, /\nArchivo\n\d\d-\d\d-\d{4} \d\d:\d\d\nBrevanto\n/);
  await pagina.close();
});

test('una página del TPV imprime por /directo; otro origen no', async () => {
  const pagina = await navegador.newPage();
  // The configured origin is http://127.0.0.1:PORT of the demo queue.
  await pagina.goto(`${cola.url}/?agente=${puerto}`);
  const antes = impreso().length;
  await pagina.getByRole('button', { name: 'Imprimir directo' }).click();
  await pagina.getByRole('status').filter({ hasText: /\S/ }).waitFor();
  assert.equal(await pagina.getByRole('status').innerText(), '200 {"ok":true}');
  assert.match(impreso().slice(antes), /TICKET DIRECTO/);

  // The same page under another name of this computer is another origin: refused.
  const otro = cola.url.replace('127.0.0.1', 'localhost');
  await pagina.goto(`${otro}/?agente=${puerto}`);
  const despues = impreso().length;
  await pagina.getByRole('button', { name: 'Imprimir directo' }).click();
  await pagina.getByRole('status').filter({ hasText: /\S/ }).waitFor();
  assert.match(await pagina.getByRole('status').innerText(), /^error: /);
  assert.equal(impreso().length, despues);

  // The direct print shows in the page's record of jobs.
  await pagina.goto(`http://127.0.0.1:${puerto}/`);
  assert.match(await pagina.locator('section', { hasText: 'Últimos trabajos' }).innerText(), /sin conexión\s+Archivo\s+Impreso/);
  await pagina.close();
});

test('el informe para soporte se descarga, se abre y no lleva el token', async () => {
  const pagina = await navegador.newPage();
  await pagina.goto(`http://127.0.0.1:${puerto}/`);
  const [descarga] = await Promise.all([
    pagina.waitForEvent('download'),
    pagina.getByRole('button', { name: 'Descargar informe para soporte' }).click(),
  ]);
  assert.match(descarga.suggestedFilename(), /^brevanto-informe-\d{8}-\d{4}\.zip$/);
  const zip = join(dir, descarga.suggestedFilename());
  await descarga.saveAs(zip);
  const abierto = join(dir, 'informe');
  // Opened as whoever helps would, by a reader that checks every member's CRC.
  execFileSync('python3', ['-c', 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); assert z.testzip() is None; z.extractall(sys.argv[2])', zip, abierto]);
  const miembros = readdirSync(abierto).sort();
  assert.deepEqual(miembros, ['agente.log', 'config.json', 'estado.json', 'resumen.txt']);
  const token = JSON.parse(Buffer.from(cola.codigo.slice(4), 'base64url').toString()).token;
  for (const m of miembros) assert.ok(!readFileSync(join(abierto, m), 'utf8').includes(token), `el token en ${m}`);
  assert.equal(JSON.parse(readFileSync(join(abierto, 'config.json'), 'utf8')).token, '***');
  assert.match(readFileSync(join(abierto, 'agente.log'), 'utf8'), /Prueba|prueba/);
  assert.match(readFileSync(join(abierto, 'resumen.txt'), 'utf8'), /^Programa: .* \(programa de impresión\)$/m);
  assert.equal(JSON.parse(readFileSync(join(abierto, 'estado.json'), 'utf8')).impresoras[0].nombre, 'Archivo');
  // The page stays where it was.
  assert.equal(pagina.url(), `http://127.0.0.1:${puerto}/`);
  await pagina.close();
});

test('capturas en claro y oscuro', async () => {
  for (const colorScheme of ['light', 'dark']) {
    const pagina = await navegador.newPage({ colorScheme, viewport: { width: 900, height: 1000 } });
    await pagina.goto(`http://127.0.0.1:${puerto}/`);
    const fondo = await pagina.evaluate(() => getComputedStyle(document.body).backgroundColor);
    assert.equal(fondo, colorScheme === 'light' ? 'rgb(245, 245, 247)' : 'rgb(17, 17, 19)');
    const ancho = await pagina.evaluate(() => document.querySelector('main').getBoundingClientRect().width);
    assert.ok(ancho <= 640, `columna de ${ancho} px`);
    await pagina.screenshot({ path: join(artefactos, `estado-${colorScheme === 'light' ? 'claro' : 'oscuro'}.png`), fullPage: true });
    await pagina.close();

    // A phone's width: nothing sticks out of its card or the page.
    const movil = await navegador.newPage({ colorScheme, viewport: { width: 390, height: 844 } });
    await movil.goto(`http://127.0.0.1:${puerto}/`);
    assert.deepEqual(await desbordes(movil), []);
    await movil.screenshot({ path: join(artefactos, `estado-movil-${colorScheme === 'light' ? 'claro' : 'oscuro'}.png`), fullPage: true });
    await movil.close();
  }
});
