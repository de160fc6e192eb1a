<?php
// The demo cloud: started by its acceptance script, then its account
// endpoint, download area and fault switches as a client sees them.
declare(strict_types=1);

grupo('Nube de demostración');

const HOST_NUBE = 'nube.brevanto.es';

/** A form POST to /local.php naming the cloud's usual host, as the program does. */
function nubePost(stdClass $ctx, array $campos): Respuesta
{
    return http('POST', $ctx->nube . '/local.php', ['form' => $campos, 'cabeceras' => ['Host' => HOST_NUBE]]);
}

function subirCopia(stdClass $ctx, string $token, string $archivo): Respuesta
{
    return http('POST', $ctx->nube . '/local.php?accion=subir', ['cuerpo' => $archivo, 'troceado' => true,
        'cabeceras' => ['Host' => HOST_NUBE, 'Content-Type' => 'application/gzip', 'X-Brevanto-Token' => $token]]);
}

function fallos(stdClass $ctx, ?array $fallos): void
{
    $r = $fallos === null ? http('DELETE', $ctx->nube . '/_demo/fallos')
        : http('POST', $ctx->nube . '/_demo/fallos', ['cuerpo' => json_encode($fallos)]);
    igual(200, $r->estado, 'interruptores de fallos: ' . $r->cuerpo);
}

/** Archive entries of a gzip tar body: name => content. */
function entradasTar(string $gz): array
{
    $archivo = Pruebas::$tmp . '/respuesta.tar.gz';
    file_put_contents($archivo, $gz);
    return leerTarGz($archivo);
}

caso('arrancar pone en marcha la nube y dice qué BV_NUBE y BV_PAQUETES usar', function () use ($ctx) {
    $puerto = puertoLibre(18700);
    $datos = Pruebas::$tmp . '/nube';
    [$salida, $estado] = ejecutar([$ctx->demo . '/nube/arrancar', '--fondo', '--puerto', (string) $puerto,
        '--datos', $datos, '--paquetes', $ctx->salida]);
    if (is_file("$datos/servidor.pid")) {
        anotarGrupo((int) file_get_contents("$datos/servidor.pid"));
    }
    igual(0, $estado, "arrancar: $salida");
    contiene("BV_NUBE=http://127.0.0.1:$puerto\n", $salida);
    contiene("BV_PAQUETES=http://127.0.0.1:$puerto/descargas/local/\n", $salida);
    $ctx->nube = "http://127.0.0.1:$puerto";
    $ctx->datosNube = $datos;
});
if (!isset($ctx->nube)) {
    throw new RuntimeException('sin nube no se puede seguir');
}

$ctx->equipo = hash('sha256', 'equipo de pruebas');

caso('entrar con la cuenta de muestra da un token y la cuenta con datos en la nube', function () use ($ctx) {
    $r = nubePost($ctx, ['accion' => 'entrar', 'email' => 'demo@brevanto.es', 'password' => 'demo1234',
        'equipo' => $ctx->equipo, 'nombre_equipo' => 'CAJA-1']);
    igual(200, $r->estado, $r->cuerpo);
    $j = $r->json();
    comprobar((bool) preg_match('/^[0-9a-f]{64}$/', $j['token'] ?? ''), 'token');
    igual(['slug' => 'bar-la-plaza', 'nombre' => 'Bar La Plaza (demostración)', 'tipo' => 'restaurante',
        'email' => 'demo@brevanto.es', 'datos_nube' => true], $j['cuenta'] ?? null, 'cuenta');
    comprobar(!isset($j['error']), 'trae error');
    $ctx->tokenMuestra = $j['token'];
});

caso('las peticiones de cuenta mal hechas reciben un "error" en JSON', function () use ($ctx) {
    $base = ['email' => 'nueva@ejemplo.es', 'password' => 'clave-larga', 'equipo' => $ctx->equipo,
        'nombre_equipo' => 'CAJA-1', 'nombre' => 'Peluquería Ana', 'tipo' => 'peluqueria', 'acepto' => '1'];
    $casos = [
        'contraseña incorrecta' => [['accion' => 'entrar', 'email' => 'demo@brevanto.es', 'password' => 'otra'], 'contraseña'],
        'correo desconocido' => [['accion' => 'entrar', 'email' => 'nadie@ejemplo.es'], 'contraseña'],
        'sin identificador de equipo' => [['accion' => 'entrar', 'equipo' => ''], 'identificador'],
        'sin aceptar condiciones' => [['accion' => 'registrar', 'acepto' => ''], 'condiciones'],
        'contraseña corta' => [['accion' => 'registrar', 'password' => 'corta'], '8 caracteres'],
        'tipo desconocido' => [['accion' => 'registrar', 'tipo' => 'taller'], 'tipo de negocio'],
        'correo ya usado' => [['accion' => 'registrar', 'email' => 'DEMO@brevanto.es'], 'Ya hay una cuenta'],
        'acción desconocida' => [['accion' => 'borrar'], 'acción'],
    ];
    foreach ($casos as $nombre => [$campos, $texto]) {
        $r = nubePost($ctx, array_merge($base, $campos));
        contiene($texto, (string) ($r->json()['error'] ?? ''), $nombre);
        comprobar(!isset($r->json()['token']), "$nombre: dio un token");
    }
    $get = http('GET', $ctx->nube . '/local.php');
    igual(405, $get->estado, 'GET');
    comprobar(is_string($get->json()['error'] ?? null), 'GET sin error JSON');
});

caso('registrar crea la cuenta sin datos en la nube, y después se puede entrar con ella', function () use ($ctx) {
    $campos = ['email' => 'ana@ejemplo.es', 'password' => 'tijeras-2026', 'equipo' => $ctx->equipo,
        'nombre_equipo' => 'CAJA-1', 'nombre' => 'Peluquería Ana', 'tipo' => 'peluqueria', 'acepto' => '1'];
    $r = nubePost($ctx, ['accion' => 'registrar'] + $campos);
    igual(200, $r->estado, $r->cuerpo);
    igual(['nombre' => 'Peluquería Ana', 'tipo' => 'peluqueria', 'email' => 'ana@ejemplo.es', 'datos_nube' => false],
        array_diff_key($r->json()['cuenta'], ['slug' => 1]), 'cuenta');
    $otra = nubePost($ctx, ['accion' => 'entrar'] + $campos);
    igual(200, $otra->estado, $otra->cuerpo);
    comprobar($otra->json()['token'] !== $r->json()['token'], 'entrar de nuevo no da otro token');
    $ctx->tokenViejoAna = $r->json()['token'];
    $ctx->tokenAna = $otra->json()['token'];
});

[$claveEquipo, $clavePubEquipo] = parDeClaves();
$ctx->claveEquipo = $claveEquipo;
$ctx->clavePubEquipo = $clavePubEquipo;

caso('exportar la cuenta de muestra da un tar.gz con bd.sql, ajustes.json, MyFiles y Privado', function () use ($ctx) {
    $r = nubePost($ctx, ['accion' => 'exportar', 'email' => 'demo@brevanto.es', 'password' => 'demo1234',
        'equipo' => $ctx->equipo, 'clave_vf_pub' => $ctx->clavePubEquipo]);
    igual(200, $r->estado, substr($r->cuerpo, 0, 200));
    contiene('gzip', $r->cabecera('content-type'));
    $entradas = entradasTar($r->cuerpo);
    igual(['bd.sql', 'ajustes.json', 'MyFiles/logo.svg', 'MyFiles/Documentos/2025/carta.txt', 'Privado/verifactu.p12'],
        array_keys($entradas), 'entradas');
    contiene('CREATE TABLE', $entradas['bd.sql']);
    $ajustes = json_decode($entradas['ajustes.json'], true);
    igual('B00000000', $ajustes['ajustes']['nif'] ?? null, 'NIF');
    // Only this computer's key opens the certificate's password, and the password opens the certificate.
    $par = sodium_crypto_box_keypair_from_secretkey_and_publickey(base64_decode($ctx->claveEquipo), base64_decode($ctx->clavePubEquipo));
    $clave = sodium_crypto_box_seal_open(base64_decode($ajustes['verifactu']['clave_sellada'] ?? ''), $par);
    comprobar($clave !== false, 'la clave del certificado no se abre con la clave del equipo');
    comprobar(openssl_pkcs12_read($entradas['Privado/verifactu.p12'], $partes, $clave), 'el certificado no se abre');
    $ctx->traslado = $r->cuerpo;
});

caso('exportar sin poder hacerlo responde con un "error" en JSON, no con un archivo', function () use ($ctx) {
    $base = ['accion' => 'exportar', 'email' => 'demo@brevanto.es', 'password' => 'demo1234',
        'equipo' => $ctx->equipo, 'clave_vf_pub' => $ctx->clavePubEquipo];
    $casos = [
        'contraseña incorrecta' => [['password' => 'otra'], 'contraseña'],
        'sin clave pública' => [['clave_vf_pub' => ''], 'clave pública'],
        'cuenta sin datos' => [['email' => 'ana@ejemplo.es', 'password' => 'tijeras-2026'], 'no tiene datos'],
    ];
    foreach ($casos as $nombre => [$cambios, $texto]) {
        $r = nubePost($ctx, array_merge($base, $cambios));
        comprobar(!str_contains($r->cabecera('content-type'), 'gzip'), "$nombre: content-type gzip");
        contiene($texto, (string) ($r->json()['error'] ?? ''), $nombre);
    }
});

caso('subir guarda la copia (cuerpo troceado) y la cuenta pasa a tener datos que exportar', function () use ($ctx) {
    $copia = gzencode(tarEntrada('bd.sql', "CREATE TABLE x (a INT);\n", time()) . tarEntrada('ajustes.json', '{}', time())
        . tarEntrada('MyFiles/foto de Ana.jpg', 'JPEG', time()) . tarFin());
    $r = subirCopia($ctx, $ctx->tokenAna, $copia);
    igual(200, $r->estado, $r->cuerpo);
    igual(true, $r->json()['ok'] ?? null, 'ok');
    comprobar(strtotime((string) ($r->json()['fecha'] ?? '')) !== false, 'fecha');

    $entrar = nubePost($ctx, ['accion' => 'entrar', 'email' => 'ana@ejemplo.es', 'password' => 'tijeras-2026',
        'equipo' => hash('sha256', 'otro equipo')]);
    igual(true, $entrar->json()['cuenta']['datos_nube'] ?? null, 'datos_nube tras la copia');
    $exportar = nubePost($ctx, ['accion' => 'exportar', 'email' => 'ana@ejemplo.es', 'password' => 'tijeras-2026',
        'equipo' => $ctx->equipo, 'clave_vf_pub' => $ctx->clavePubEquipo]);
    igual('JPEG', entradasTar($exportar->cuerpo)['MyFiles/foto de Ana.jpg'] ?? null, 'la copia vuelve al exportar');

    $vista = array_values(array_filter(http('GET', $ctx->nube . '/_demo/peticiones')->json(),
        fn ($p) => ($p['accion'] ?? '') === 'subir'));
    igual(['chunked', HOST_NUBE, true], [$vista[0]['transfer_encoding'], $vista[0]['host'], $vista[0]['con_token']],
        'lo que la nube vio de la subida');
});

caso('subir con un token que no vale, o con algo que no es una copia, responde ok false y un error', function () use ($ctx) {
    $copia = gzencode(tarEntrada('bd.sql', 'SELECT 1;', time()) . tarFin());
    $casos = [
        'token sustituido por otro entrar' => [$ctx->tokenViejoAna, $copia],
        'token inventado' => [str_repeat('0', 64), $copia],
        'sin token' => ['', $copia],
        'no es gzip' => [$ctx->tokenAna, 'hola'],
        'gzip cortado' => [$ctx->tokenAna, substr($copia, 0, 20)],
        'sin bd.sql' => [$ctx->tokenAna, gzencode(tarEntrada('ajustes.json', '{}', time()) . tarFin())],
    ];
    foreach ($casos as $nombre => [$token, $cuerpo]) {
        $j = subirCopia($ctx, $token, $cuerpo)->json();
        igual(false, $j['ok'] ?? null, "$nombre: ok");
        comprobar(($j['error'] ?? '') !== '', "$nombre: sin error");
    }
});

caso('la zona de descargas sirve el paquete y su SHA-256 en 64 hexadecimales minúsculos', function () use ($ctx) {
    $zip = http('GET', $ctx->nube . '/descargas/local/brevanto-local-linux.zip?sha=abc');
    igual(200, $zip->estado);
    comprobar($zip->cuerpo === file_get_contents($ctx->zip), 'no es el paquete construido');
    $digest = http('GET', $ctx->nube . '/descargas/local/brevanto-local-linux.zip.sha256?t=' . time());
    igual(200, $digest->estado);
    igual(hash('sha256', $zip->cuerpo), trim(substr($digest->cuerpo, 0, 200)), 'digest');
    comprobar((bool) preg_match('/^[0-9a-f]{64}$/', trim($digest->cuerpo)), 'formato del digest');
});

caso('las páginas de acceso y legales existen, con sus anclas', function () use ($ctx) {
    igual(200, http('GET', $ctx->nube . '/acceso.php')->estado, 'acceso');
    $legal = http('GET', $ctx->nube . '/legal.php', ['cabeceras' => ['Host' => HOST_NUBE]]);
    contiene('id="condiciones"', $legal->cuerpo);
    contiene('id="privacidad"', $legal->cuerpo);
    contiene('Demostración', $legal->cuerpo);
});

grupo('Nube de demostración: interruptores de fallos');

$exportarMuestra = ['accion' => 'exportar', 'email' => 'demo@brevanto.es', 'password' => 'demo1234',
    'equipo' => $ctx->equipo, 'clave_vf_pub' => $ctx->clavePubEquipo];

caso('errores: 500 con "error" en JSON, 500 con {} y página HTML de un intermediario', function () use ($ctx) {
    $casos = [
        'json' => [['error' => 'json'], 500, 'application/json', fn ($r) => ($r->json()['error'] ?? '') !== ''],
        'json-vacio' => [['error' => 'json-vacio'], 500, 'application/json', fn ($r) => trim($r->cuerpo) === '{}'],
        'html' => [['error' => 'html', 'codigo' => 502], 502, 'text/html', fn ($r) => json_decode($r->cuerpo) === null],
    ];
    foreach ($casos as $nombre => [$fallo, $estado, $tipo, $cuerpoBien]) {
        fallos($ctx, $fallo);
        $r = nubePost($ctx, ['accion' => 'entrar', 'email' => 'demo@brevanto.es', 'password' => 'demo1234', 'equipo' => $ctx->equipo]);
        fallos($ctx, null);
        igual($estado, $r->estado, "$nombre: estado");
        contiene($tipo, $r->cabecera('content-type'), "$nombre: tipo");
        comprobar($cuerpoBien($r), "$nombre: cuerpo " . substr($r->cuerpo, 0, 100));
    }
});

caso('lento retrasa la respuesta; rutas y veces limitan a qué y cuántas peticiones afecta', function () use ($ctx) {
    fallos($ctx, ['lento' => 1.2, 'rutas' => ['/descargas/'], 'veces' => 1]);
    $otra = http('GET', $ctx->nube . '/legal.php');
    $lenta = http('GET', $ctx->nube . '/descargas/local/brevanto-local-linux.zip.sha256');
    $siguiente = http('GET', $ctx->nube . '/descargas/local/brevanto-local-linux.zip.sha256');
    fallos($ctx, null);
    comprobar($otra->segundos < 1.0, 'una ruta fuera de "rutas" también fue lenta');
    comprobar($lenta->segundos >= 1.2, sprintf('no fue lenta (%.2f s)', $lenta->segundos));
    comprobar($siguiente->segundos < 1.0, 'siguió lenta después de "veces"');
    igual(200, $lenta->estado);
});

caso('cortar deja la descarga y el archivo de exportar a medias', function () use ($ctx, $exportarMuestra) {
    fallos($ctx, ['cortar' => true]);
    $zip = http('GET', $ctx->nube . '/descargas/local/brevanto-local-linux.zip');
    $traslado = nubePost($ctx, $exportarMuestra);
    fallos($ctx, null);
    igual(200, $zip->estado);
    comprobar(!$zip->completo, 'la descarga llegó entera');
    comprobar(strlen($zip->cuerpo) > 0, 'la descarga no empezó');
    contiene('gzip', $traslado->cabecera('content-type'));
    comprobar(strlen($traslado->cuerpo) > 0 && @gzdecode($traslado->cuerpo) === false, 'el archivo llegó entero');
});

caso('cortar deja la subida de una copia sin respuesta completa y sin guardarla', function () use ($ctx) {
    $copia = gzencode(tarEntrada('bd.sql', "SELECT 'cortada';\n", time()) . tarFin());
    $antes = count(glob($ctx->datosNube . '/copias/*/*.tar.gz') ?: []);
    fallos($ctx, ['cortar' => true, 'rutas' => ['/local.php']]);
    $r = subirCopia($ctx, $ctx->tokenAna, $copia);
    fallos($ctx, null);
    comprobar(!$r->completo, 'la respuesta llegó entera');
    igual($antes, count(glob($ctx->datosNube . '/copias/*/*.tar.gz') ?: []), 'la copia cortada se guardó');
});

caso('sha256 publica un digest que no casa con el paquete', function () use ($ctx) {
    $bueno = hash_file('sha256', $ctx->zip);
    $casos = [
        'malo' => fn ($d) => preg_match('/^[0-9a-f]{64}$/', $d) && $d !== $bueno,
        'mayusculas' => fn ($d) => $d === strtoupper($bueno),
        'con-nombre' => fn ($d) => $d === "$bueno  brevanto-local-linux.zip",
    ];
    foreach ($casos as $modo => $esperado) {
        fallos($ctx, ['sha256' => $modo]);
        $d = trim(http('GET', $ctx->nube . '/descargas/local/brevanto-local-linux.zip.sha256')->cuerpo);
        fallos($ctx, null);
        comprobar((bool) $esperado($d), "$modo: $d");
    }
});

caso('un interruptor desconocido o mal escrito se rechaza', function () use ($ctx) {
    foreach ([['lentísimo' => 1], ['error' => 'xml'], ['cortar' => 'sí'], [1, 2]] as $malo) {
        $r = http('POST', $ctx->nube . '/_demo/fallos', ['cuerpo' => json_encode($malo)]);
        igual(400, $r->estado, json_encode($malo));
    }
    igual([], http('GET', $ctx->nube . '/_demo/fallos')->json(), 'quedaron interruptores puestos');
});
