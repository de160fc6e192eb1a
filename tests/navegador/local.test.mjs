// The status page of the local-mode program in a real headless Chromium, with the demo
// package in the program's local root: the page reloads itself while the POS prepares, then
// takes the browser to the POS's first-run page; once installed it offers "Abrir el TPV"
// and stays; "/abrir" leads to the POS; the firewall button runs the tool; a start that
// fails shows its error. Screenshots in light and dark are kept in BV_ARTEFACTOS.
//
// BV_RUTA_TPV names the built brevanto-tpv.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, copyFileSync, writeFileSync, readFileSync, existsSync, rmSync, chmodSync, readdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { abrirNavegador, desbordes, esperar, puertoLibre, responde } from './apoyo.mjs';

const tpv = process.env.BV_RUTA_TPV;
const artefactos = process.env.BV_ARTEFACTOS || join(tmpdir(), 'brevanto-artefactos');
mkdirSync(artefactos, { recursive: true });
const raizRepo = join(dirname(fileURLToPath(import.meta.url)), '..', '..');

const dir = mkdtempSync(join(tmpdir(), 'bv-navegador-local-'));
const hijos = [];
let navegador;

// A program in a data folder of its own; paquete: the zip to put in its local root.
async function arrancar(nombre, paquete) {
  const datos = join(dir, nombre);
  const raiz = join(datos, 'Brevanto', 'local');
  mkdirSync(raiz, { recursive: true });
  if (paquete) copyFileSync(paquete.ruta, join(raiz, paquete.nombre));
  const puerto = await puertoLibre();
  const env = {
    ...process.env, LOCALAPPDATA: datos, HOME: datos, BV_PUERTO: String(puerto), BV_NO_INSTALAR: '1',
    BV_IMPRESORA_ARCHIVO: join(datos, 'tickets.bin'), BV_PAQUETES: 'http://127.0.0.1:9/',
    PATH: `${join(dir, 'bin')}:/usr/bin:/bin`,
  };
  delete env.BV_CONFIG;
  delete env.BV_MODO;
  const p = spawn(tpv, ['--segundo-plano'], { env, stdio: 'inherit' });
  hijos.push(p);
  assert.ok(await esperar(() => responde(puerto)));
  return { puerto, raiz, proceso: p, log: () => readFileSync(join(datos, 'Brevanto', 'agente.log'), 'utf8') };
}

let paquete;
before(async () => {
  assert.ok(tpv, 'BV_RUTA_TPV');
  execFileSync(join(raizRepo, 'demo', 'paquete', 'construir'), ['--salida', join(dir, 'paquete')], { stdio: 'ignore' });
  const nombre = readdirSync(join(dir, 'paquete')).find((n) => n.endsWith('.zip'));
  paquete = { ruta: join(dir, 'paquete', nombre), nombre };
  // A firewall tool and a consent prompt that only write down what they were asked.
  mkdirSync(join(dir, 'bin'));
  for (const herramienta of ['pkexec', 'ufw']) {
    writeFileSync(join(dir, 'bin', herramienta), `#!/bin/sh\n[ "$(basename "$0")" = pkexec ] && exec "$@"\necho "$@" >> "${join(dir, 'cortafuegos.txt')}"\n`);
    chmodSync(join(dir, 'bin', herramienta), 0o755);
  }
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
  rmSync(dir, { recursive: true, force: true });
});

test('de preparando al TPV: la página se actualiza sola y lleva a la bienvenida', async () => {
  const p = await arrancar('primera', paquete);
  const pagina = await navegador.newPage();
  await pagina.goto(`http://127.0.0.1:${p.puerto}/`);
  assert.equal(await pagina.title(), 'Brevanto TPV');
  assert.equal(await pagina.getByRole('heading', { level: 1 }).innerText(), 'Brevanto TPV en este ordenador');
  const tpv = pagina.locator('section', { has: pagina.getByRole('heading', { name: 'TPV', exact: true }) });
  assert.match(await tpv.innerText(), /Preparando el TPV…/);
  assert.match(await tpv.innerText(), /La primera vez tarda uno o dos minutos\. Esta página se actualiza sola\./);
  assert.equal(await pagina.locator('meta[http-equiv="refresh"]').getAttribute('content'), '3');

  // Ready and not installed: the page itself moves on to the POS, which greets.
  const web = await esperar(() => /TPV: Listo en http:\/\/localhost:(\d+)/.test(p.log()), 60000);
  assert.ok(web, p.log());
  const puertoWeb = /TPV: Listo en http:\/\/localhost:(\d+)/.exec(p.log())[1];
  await pagina.waitForURL(`http://localhost:${puertoWeb}/`, { timeout: 15000 });
  assert.equal(await pagina.title(), 'Bienvenida · Brevanto TPV');
  // Its link to the status page names the status port this program runs on (BV_PUERTO).
  assert.equal(await pagina.getByRole('link', { name: `localhost:${p.puerto}` }).getAttribute('href'),
    `http://localhost:${p.puerto}/?quedarse=1`);
  await pagina.close();

  // The piece lines, in order of name, and the addresses for tablets.
  const estado = await navegador.newPage();
  // The page moves on after a second, as seen above: held here, so that a slow moment of
  // the machine cannot take it away before it is read.
  await estado.route((u) => u.hostname === 'localhost' && u.port === puertoWeb, (r) => r.abort('aborted'));
  await estado.goto(`http://127.0.0.1:${p.puerto}/`);
  const filas = await estado.locator('section', { has: estado.getByRole('heading', { name: 'TPV', exact: true }) })
    .getByRole('row').allInnerTexts();
  assert.deepEqual(filas.map((f) => f.split('\t')[0]), ['Base de datos', 'Programa', 'TPV']);
  assert.match(filas[0], /En marcha/);
  assert.match(filas[1], /Versión del TPV 2026\.10\.1/);
  assert.match(filas[2], new RegExp(`Listo en http://localhost:${puertoWeb}`));
  assert.match(await estado.locator('body').innerText(), /Tablets y móviles del local/);
  await estado.close();

  // Opened from the first-run page's link, the page stays instead of bouncing back, and says
  // what is true here: no code to paste, the printing links itself to this computer's POS.
  const quieta = await navegador.newPage();
  await quieta.goto(`http://127.0.0.1:${p.puerto}/?quedarse=1`);
  await quieta.waitForTimeout(1500);
  assert.equal(quieta.url(), `http://127.0.0.1:${p.puerto}/?quedarse=1`);
  const seccionEstado = await quieta.locator('section', { has: quieta.getByRole('heading', { name: 'Estado', exact: true }) }).innerText();
  assert.match(seccionEstado, /la impresión se conecta sola en cuanto el TPV está preparado/);
  assert.match(seccionEstado, /Versión del programa \S+\./);
  assert.doesNotMatch(seccionEstado, /Sin conectar|falta el código/);
  // The code form is there for another POS, folded away.
  assert.equal(await quieta.getByRole('textbox', { name: 'Código de conexión' }).isVisible(), false);
  await quieta.getByText('Conectar con otro TPV').click();
  assert.equal(await quieta.getByRole('textbox', { name: 'Código de conexión' }).isVisible(), true);
  assert.doesNotMatch(await quieta.locator('body').innerText(), /Windows/);
  await quieta.close();

  // Installed: the page offers the POS and stays; "/abrir" and "?abrir=1" lead there.
  writeFileSync(join(p.raiz, 'datos', 'app', 'config.php'), '<?php\n');
  const instalado = await navegador.newPage();
  await instalado.goto(`http://127.0.0.1:${p.puerto}/`);
  const abrir = instalado.getByRole('link', { name: 'Abrir el TPV' });
  assert.equal(await abrir.getAttribute('href'), `http://localhost:${puertoWeb}`);
  assert.equal(await instalado.locator('meta[http-equiv="refresh"]').count(), 0);
  await instalado.waitForTimeout(1500);
  assert.equal(instalado.url(), `http://127.0.0.1:${p.puerto}/`);
  await instalado.goto(`http://127.0.0.1:${p.puerto}/abrir`);
  assert.equal(new URL(instalado.url()).port, puertoWeb);
  await instalado.goto(`http://127.0.0.1:${p.puerto}/?abrir=1`);
  await instalado.waitForURL(`http://localhost:${puertoWeb}/**`, { timeout: 5000 });

  // Live: the piece lines change in place from the page's JSON view, without a reload; a
  // change the page is built around (no longer ready) loads it anew.
  const vivo = await navegador.newPage();
  let cambio = null;
  await vivo.route('**/estado.json', async (ruta) => {
    const real = await ruta.fetch();
    const v = await real.json();
    assert.ok(Array.isArray(v.piezas) && Array.isArray(v.trabajos) && Array.isArray(v.impresoras), JSON.stringify(v));
    assert.ok(!JSON.stringify(v).includes('csrf'));
    if (cambio) cambio(v);
    await ruta.fulfill({ response: real, json: v });
  });
  await vivo.goto(`http://127.0.0.1:${p.puerto}/`);
  await vivo.evaluate(() => { window.sinRecargar = true; });
  cambio = (v) => { v.piezas.find((x) => x.nombre === 'Base de datos').texto = 'Comprobando…'; };
  const piezasTpv = vivo.locator('#piezas');
  await vivo.waitForFunction(() => document.querySelector('#piezas').innerText.includes('Comprobando…'), null, { timeout: 6000 });
  assert.match(await piezasTpv.innerText(), /Programa\s+Versión del TPV 2026\.10\.1/);
  assert.equal(await vivo.evaluate(() => window.sinRecargar), true);
  cambio = (v) => { v.listo = false; };
  await vivo.waitForFunction(() => window.sinRecargar === undefined, null, { timeout: 6000 });
  await vivo.close();

  // The firewall button asks for the rule on the POS's port.
  await instalado.goto(`http://127.0.0.1:${p.puerto}/`);
  await instalado.getByRole('button', { name: 'Permitir tablets' }).click();
  await instalado.waitForURL(`http://127.0.0.1:${p.puerto}/`);
  assert.equal(await instalado.getByRole('status').innerText(), 'Listo: el cortafuegos ya deja entrar a las tablets.');
  assert.match(readFileSync(join(dir, 'cortafuegos.txt'), 'utf8'), new RegExp(`allow ${puertoWeb}/tcp`));

  // The support report of a running local POS: its settings and the database's log go in,
  // none of their secrets.
  writeFileSync(join(p.raiz, 'datos', 'app', 'config.php'),
    "<?php\ndefine('FS_DB_PORT', 3306);\ndefine('FS_DB_PASS', 'claveDeLaBaseQueNoSale');\n");
  const [descarga] = await Promise.all([
    instalado.waitForEvent('download'),
    instalado.getByRole('button', { name: 'Descargar informe para soporte' }).click(),
  ]);
  const zip = join(dir, 'informe-local.zip');
  await descarga.saveAs(zip);
  const abierto = join(dir, 'informe-local');
  execFileSync('python3', ['-c', 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); assert z.testzip() is None; z.extractall(sys.argv[2])', zip, abierto]);
  const miembros = readdirSync(abierto).sort();
  for (const m of ['agente.log', 'config.php', 'estado.json', 'local.json', 'mariadb-error.log', 'resumen.txt']) {
    assert.ok(miembros.includes(m), `${m} en ${miembros}`);
  }
  const ajustes = JSON.parse(readFileSync(join(p.raiz, 'local.json'), 'utf8'));
  const secretos = ['claveDeLaBaseQueNoSale', ajustes.clave_root, ajustes.clave_bd, ajustes.clave_vf];
  for (const m of miembros) {
    const texto = readFileSync(join(abierto, m), 'utf8');
    for (const secreto of secretos) assert.ok(secreto && !texto.includes(secreto), `un secreto en ${m}`);
  }
  assert.equal(JSON.parse(readFileSync(join(abierto, 'local.json'), 'utf8')).version, '2026.10.1');
  assert.match(readFileSync(join(abierto, 'mariadb-error.log'), 'utf8'), /mariadbd|ready for connections/i);
  assert.match(readFileSync(join(abierto, 'resumen.txt'), 'utf8'), /^TPV: 2026\.10\.1$/m);

  for (const colorScheme of ['light', 'dark']) {
    const c = await navegador.newPage({ colorScheme, viewport: { width: 900, height: 1000 } });
    await c.goto(`http://127.0.0.1:${p.puerto}/`);
    const fondo = await c.evaluate(() => getComputedStyle(document.body).backgroundColor);
    assert.equal(fondo, colorScheme === 'light' ? 'rgb(245, 245, 247)' : 'rgb(17, 17, 19)');
    await c.screenshot({ path: join(artefactos, `estado-local-${colorScheme === 'light' ? 'claro' : 'oscuro'}.png`), fullPage: true });
    await c.setViewportSize({ width: 390, height: 844 });
    assert.deepEqual(await desbordes(c), []);
    await c.screenshot({ path: join(artefactos, `estado-local-movil-${colorScheme === 'light' ? 'claro' : 'oscuro'}.png`), fullPage: true });
    await c.close();
  }
  await instalado.close();
});

test('un arranque fallido se ve en la sección del TPV y deja de actualizarse', async () => {
  // A package that is not one, and no download area.
  const malo = join(dir, 'malo.zip');
  writeFileSync(malo, 'no es un paquete');
  const p = await arrancar('fallida', { ruta: malo, nombre: paquete.nombre });
  assert.ok(await esperar(() => existsSync(join(p.raiz, '..', 'agente.log')) && /no ha podido arrancar/.test(p.log()), 30000));
  const pagina = await navegador.newPage();
  await pagina.goto(`http://127.0.0.1:${p.puerto}/`);
  const tpv = await pagina.locator('section', { has: pagina.getByRole('heading', { name: 'TPV', exact: true }) }).innerText();
  assert.match(tpv, /No ha podido arrancar:\s*paquete: /);
  assert.doesNotMatch(tpv, /Preparando el TPV/);
  assert.equal(await pagina.locator('meta[http-equiv="refresh"]').count(), 0);
  // The print agent's sections are all there.
  assert.match(await pagina.locator('body').innerText(), /Impresoras de este ordenador/);
  await pagina.screenshot({ path: join(artefactos, 'estado-local-error.png'), fullPage: true });
  await pagina.close();
});
