<?php
// The demo POS run from its package as Brevanto TPV runs it: a private
// MariaDB through the wrappers, the command-line scripts, a PHP worker with
// the router and its print queue, then a transfer of cloud data and an update.
declare(strict_types=1);

grupo('Base de datos del paquete');

$raiz = Pruebas::$tmp . '/local';
$ctx->paquete = "$raiz/programa/{$ctx->version}";
$ctx->app = "$raiz/datos/app";
$ctx->claveBd = bin2hex(random_bytes(16));
$ctx->maria = new Maria($ctx->paquete . '/mariadb', "$raiz/datos/mariadb", puertoLibre(33160), bin2hex(random_bytes(16)));

caso('MariaDB se crea, arranca y acepta la clave de root con los argumentos del programa', function () use ($ctx) {
    descomprimir($ctx->zip, $ctx->paquete);
    copiarApp($ctx->paquete . '/app', $ctx->app);
    $ctx->maria->crearDatos();
    $ctx->maria->arrancar(Pruebas::$tmp . '/mariadb.log');
    $ctx->maria->ponerClaveRoot();
    igual("1\n1\n", $ctx->maria->sql('SELECT 1'), 'SELECT 1');
    // exec in the wrapper: the process the program started is the server itself.
    igual('/usr/sbin/mariadbd', readlink('/proc/' . $ctx->maria->servidor->pid . '/exe'), 'proceso');
    comprobar(file_exists($ctx->maria->datos . '/mariadbd.sock'), 'el socket no está en la carpeta de datos');
    $ctx->maria->sql("CREATE DATABASE IF NOT EXISTS fs_local CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_520_ci; "
        . "CREATE USER IF NOT EXISTS 'fs'@'127.0.0.1' IDENTIFIED BY '{$ctx->claveBd}'; GRANT ALL ON fs_local.* TO 'fs'@'127.0.0.1';");
});
if (!esperarPuerto($ctx->maria->puerto, 0.5)) {
    throw new RuntimeException('sin base de datos no se puede seguir');
}

$ctx->inst = new Instalacion($ctx->paquete, $ctx->app, $ctx->claveEquipo, $ctx->clavePubEquipo);
$inst = $ctx->inst;
$datosCuenta = json_encode(['email' => 'ana@ejemplo.es', 'nombre' => "Peluquería d'Ana \\ Centro",
    'password' => 'tijeras-2026', 'tipo' => 'peluqueria']);

grupo('Guiones de la aplicación');

caso('fs-install sin config.php o con una entrada mala acaba con {"ok":false,"error":…}', function () use ($ctx, $inst, $datosCuenta) {
    $casos = [
        'sin config.php' => [$datosCuenta, false, 'config.php'],
        'no es JSON' => ['hola', true, 'objeto JSON'],
        'un valor que no es texto' => ['{"email":"a@b.es","password":1}', true, 'no es un texto'],
        'sin correo' => ['{"password":"x","nombre":"N","tipo":"comercio"}', true, 'correo'],
    ];
    foreach ($casos as $nombre => [$entrada, $conConfig, $texto]) {
        @unlink($ctx->app . '/config.php');
        if ($conConfig) {
            escribirConfig($ctx->app, $ctx->maria->puerto, $ctx->claveBd, "Peluquería d'Ana \\ Centro");
        }
        [$salida, $estado] = $inst->script('local/fs-install.php', $entrada);
        comprobar($estado !== 0, "$nombre: terminó con 0");
        $r = ultimaLineaJson($salida);
        igual(false, $r['ok'] ?? null, "$nombre: ok ($salida)");
        contiene($texto, (string) ($r['error'] ?? ''), $nombre);
    }
});

caso('fs-install instala y acaba con una línea {"ok":true,"entrar":CÓDIGO}', function () use ($ctx, $inst, $datosCuenta) {
    [$salida, $estado] = $inst->script('local/fs-install.php', $datosCuenta);
    igual(0, $estado, $salida);
    $lineas = explode("\n", trim($salida));
    $r = json_decode(end($lineas), true);
    igual(true, $r['ok'] ?? null, "ok ($salida)");
    comprobar((bool) preg_match('/^[0-9a-f]{32}$/', $r['entrar'] ?? ''), 'código de entrada');
    $ctx->codigoEntrar = $r['entrar'];
    foreach (['MyFiles/logo.svg', 'Dinamic/Assets/css/app.css', 'Privado'] as $ruta) {
        comprobar(file_exists($ctx->app . "/$ruta"), "falta $ruta");
    }
});

caso('fs-install sobre un TPV ya instalado no lo pisa', function () use ($inst, $datosCuenta) {
    [$salida, $estado] = $inst->script('local/fs-install.php', $datosCuenta);
    comprobar($estado !== 0, 'terminó con 0');
    contiene('ya está instalado', (string) (ultimaLineaJson($salida)['error'] ?? ''));
});

caso('fs-deploy puede repetirse: termina con 0 y no cambia nada', function () use ($ctx, $inst) {
    $antes = $ctx->maria->sql("SELECT (SELECT version FROM fs_local.esquema), (SELECT COUNT(*) FROM fs_local.productos),"
        . " (SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = 'fs_local')");
    foreach ([1, 2] as $vez) {
        [$salida, $estado] = $inst->script('local/fs-deploy.php');
        igual(0, $estado, "vez $vez: $salida");
    }
    igual($antes, $ctx->maria->sql("SELECT (SELECT version FROM fs_local.esquema), (SELECT COUNT(*) FROM fs_local.productos),"
        . " (SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = 'fs_local')"), 'estado de la base');
});

caso('fs-deploy y token.php sin config.php terminan con error y lo dicen en la primera línea', function () use ($ctx, $inst) {
    rename($ctx->app . '/config.php', $ctx->app . '/config.php.aparte');
    try {
        foreach (['local/fs-deploy.php', 'local/token.php', 'local/espejo.php', 'local/vf-enviar.php'] as $script) {
            [$salida, $estado] = $inst->script($script);
            comprobar($estado !== 0, "$script terminó con 0");
            contiene('falta config.php', primeraLinea($salida), $script);
        }
    } finally {
        rename($ctx->app . '/config.php.aparte', $ctx->app . '/config.php');
    }
});

caso('token.php da el token de 32 caracteres de la cola, siempre el mismo', function () use ($ctx, $inst) {
    [$salida, $estado] = $inst->script('local/token.php');
    igual(0, $estado, $salida);
    comprobar(strlen(trim($salida)) === 32 && ctype_xdigit(trim($salida)), "token: $salida");
    igual(trim($salida), trim($inst->script('local/token.php')[0]), 'segunda vez');
    $ctx->token = trim($salida);
});

caso('espejo.php da los ajustes en JSON, sin el token de la cola', function () use ($ctx, $inst) {
    [$salida, $estado] = $inst->script('local/espejo.php');
    igual(0, $estado, $salida);
    $doc = json_decode(trim($salida), true);
    igual("Peluquería d'Ana \\ Centro", $doc['empresa']['nombre'] ?? null, 'empresa');
    comprobar(!str_contains($salida, $ctx->token), 'el token de la cola sale en la exportación');
});

grupo('Cola de impresión /Tpv y páginas, servidas por PHP con el enrutador');

$ctx->web = 'http://127.0.0.1:' . ($puertoWeb = puertoLibre(19180));
$ctx->trabajador = $inst->trabajador($puertoWeb, Pruebas::$tmp . '/php-web.log');

/** A request to the print queue as the print agent sends it. */
function cola(stdClass $ctx, string $accion, array $extra = [], ?array $form = null, ?string $token = null, string $metodo = ''): Respuesta
{
    $query = ['action' => $accion, 'token' => $token ?? $ctx->token, 'v' => '2026.09.29'] + $extra;
    ksort($query);
    $url = $ctx->web . '/Tpv?' . http_build_query($query, '', '&', PHP_QUERY_RFC1738);
    $metodo = $metodo ?: ($accion === 'print-next' ? 'GET' : 'POST');
    $op = $metodo === 'POST' ? ['cuerpo' => $form === null ? '' : http_build_query($form, '', '&', PHP_QUERY_RFC1738),
        'cabeceras' => ['Content-Type' => 'application/x-www-form-urlencoded']] : [];
    return http($metodo, $url, $op);
}

/** Sells a ticket through the sales screen of a signed-in session, as a browser would. */
function vender(stdClass $ctx, string $galleta, array $cantidades, string $impresora = ''): Respuesta
{
    $pantalla = http('GET', $ctx->web . '/Tpv', ['cabeceras' => ['Cookie' => "bv_sesion=$galleta"]]);
    preg_match('/name="csrf" value="([0-9a-f]+)"/', $pantalla->cuerpo, $m);
    $form = ['csrf' => $m[1] ?? '', 'impresora' => $impresora];
    foreach ($cantidades as $id => $n) {
        $form["cantidad[$id]"] = (string) $n;
    }
    return http('POST', $ctx->web . '/Tpv', ['form' => $form, 'cabeceras' => ['Cookie' => "bv_sesion=$galleta"]]);
}

caso('un token ausente o equivocado recibe 401 en las cuatro acciones', function () use ($ctx) {
    foreach (['print-next', 'print-done', 'print-error', 'print-impresoras'] as $accion) {
        foreach (['equivocado' => strrev($ctx->token), 'vacío' => '', 'largo' => $ctx->token . 'x'] as $nombre => $token) {
            igual(401, cola($ctx, $accion, ['id' => '1'], [], $token)->estado, "$accion con token $nombre");
        }
    }
});

caso('print-next con la cola vacía responde 204 sin cuerpo', function () use ($ctx) {
    $r = cola($ctx, 'print-next');
    igual([204, ''], [$r->estado, $r->cuerpo]);
});

caso('el código de entrada de la instalación abre sesión una sola vez', function () use ($ctx) {
    $r = http('GET', $ctx->web . '/Tpv?entrar=' . $ctx->codigoEntrar);
    igual(303, $r->estado, 'primera vez');
    igual('/Tpv', $r->cabecera('location'));
    $ctx->galleta = $r->galleta('bv_sesion');
    comprobar($ctx->galleta !== null, 'sin cookie de sesión');
    $otra = http('GET', $ctx->web . '/Tpv?entrar=' . $ctx->codigoEntrar);
    comprobar($otra->estado !== 303 && $otra->galleta('bv_sesion') === null, 'el código sirvió dos veces');
});

caso('/login entra con el usuario admin y la contraseña de la cuenta; con otra no', function () use ($ctx) {
    $bien = http('POST', $ctx->web . '/login', ['form' => ['usuario' => 'admin', 'clave' => 'tijeras-2026']]);
    igual(303, $bien->estado, 'clave buena');
    $mal = http('POST', $ctx->web . '/login', ['form' => ['usuario' => 'admin', 'clave' => 'tijeras']]);
    igual(401, $mal->estado, 'clave mala');
    comprobar($mal->galleta('bv_sesion') === null, 'sesión con la clave mala');
    igual('/login', http('GET', $ctx->web . '/Tpv')->cabecera('location'), 'sin sesión');
});

caso('print-impresoras guarda la lista del agente (también null) y rechaza lo que no es una lista', function () use ($ctx) {
    $casos = [
        'null' => ['null', '', 200],
        'una de 58 mm' => ['[{"nombre":"Archivo","ancho":58}]', 'Archivo', 200],
        'no es JSON' => ['[{', '', 400],
        'un objeto' => ['{"nombre":"X"}', '', 400],
    ];
    foreach ($casos as $nombre => [$lista, $predeterminada, $estado]) {
        $r = cola($ctx, 'print-impresoras', [], ['impresoras' => $lista, 'predeterminada' => $predeterminada]);
        igual($estado, $r->estado, $nombre);
    }
    $pantalla = http('GET', $ctx->web . '/Tpv', ['cabeceras' => ['Cookie' => "bv_sesion={$ctx->galleta}"]])->cuerpo;
    contiene('Archivo (58 mm)', $pantalla);
    contiene('Agente de impresión 2026.09.29', $pantalla);
});

caso('una venta sin el token del formulario no hace ticket', function () use ($ctx) {
    $r = http('POST', $ctx->web . '/Tpv', ['form' => ['csrf' => str_repeat('0', 64), 'cantidad[1]' => '1'],
        'cabeceras' => ['Cookie' => "bv_sesion={$ctx->galleta}"]]);
    contiene('caducado', $r->cuerpo);
    igual(204, cola($ctx, 'print-next')->estado, 'hay un trabajo en la cola');
});

caso('un agente de impresión recoge el ticket de una venta, lo imprime y lo da por hecho', function () use ($ctx) {
    $venta = vender($ctx, $ctx->galleta, [1 => 2, 2 => 1]);
    igual(303, $venta->estado, 'venta');
    contiene('/Tpv?hecho=', $venta->cabecera('location'));

    $r = cola($ctx, 'print-next');
    igual(200, $r->estado);
    $trabajo = $r->json();
    igual(['id', 'destino', 'impresora', 'ancho', 'escpos'], array_keys($trabajo), 'claves del trabajo');
    comprobar(is_int($trabajo['id']) && is_int($trabajo['ancho']), 'id y ancho deben ser números');
    igual([58, ''], [$trabajo['ancho'], $trabajo['impresora']], 'ancho de la predeterminada, impresora vacía');
    $bytes = base64_decode($trabajo['escpos'], true);
    comprobar($bytes !== false, 'escpos no es base64 estándar');
    // The file printer appends the bytes unchanged; so does this agent.
    file_put_contents(Pruebas::$tmp . '/impresora.bin', $bytes, FILE_APPEND);
    igual("\x1b@", substr($bytes, 0, 2), 'inicio ESC @');
    igual("\x1dVA\x03", substr($bytes, -4), 'corte GS V');
    contiene('TOTAL', $bytes);
    // Code page 858 has one byte per character: without the commands, 32 bytes fill a 58 mm line.
    foreach (explode("\n", $bytes) as $linea) {
        $texto = preg_replace('/\x1b@|\x1b[taE].|\x1dVA./s', '', $linea);
        comprobar(strlen($texto) <= 32, 'una línea no cabe en 58 mm: ' . iconv('CP858', 'UTF-8', $texto));
    }
    igual(204, cola($ctx, 'print-next')->estado, 'el mismo trabajo se entregó dos veces');
    igual(200, cola($ctx, 'print-done', ['id' => (string) $trabajo['id']])->estado, 'print-done');
    contiene('Impreso', http('GET', $ctx->web . '/tickets', ['cabeceras' => ['Cookie' => "bv_sesion={$ctx->galleta}"]])->cuerpo);
});

// The real agent, when there is one to run: the same round trip as above,
// with nothing imitated between the sales screen and the paper.
$nombreAgente = 'el agente de impresión real, apuntado a /Tpv, imprime tal cual el ticket de una venta y lo da por hecho';
$programaAgente = (string) getenv('BV_RUTA_IMPRESION');
if ($programaAgente === '') {
    omitir($nombreAgente, 'BV_RUTA_IMPRESION no nombra el programa');
} else {
    caso($nombreAgente, function () use ($ctx, $inst, $programaAgente) {
        comprobar(is_file($programaAgente) && is_executable($programaAgente), "BV_RUTA_IMPRESION no es un ejecutable: $programaAgente");
        // A job still waiting would be printed first and spoil the comparison of the paper.
        igual("n\n0\n", $ctx->maria->sql("SELECT COUNT(*) AS n FROM fs_local.cola_impresion WHERE estado = 'pendiente'"),
            'trabajos pendientes antes de arrancar');
        [$salida, $estado] = $inst->script('local/token.php');
        igual(0, $estado, 'token.php');
        $token = trim($salida);

        $casa = Pruebas::$tmp . '/agente';
        $datos = "$casa/Brevanto";
        $papel = "$casa/tickets.bin";
        @mkdir($datos, 0700, true);
        $viejo = umask(0077);
        file_put_contents("$datos/config.json", json_encode(['url' => $ctx->web, 'token' => $token], JSON_UNESCAPED_SLASHES));
        umask($viejo);
        $salidaAgente = Pruebas::$tmp . '/agente-salida.log';
        // A clean environment: nothing of this machine's may steer the agent.
        $agente = new Servidor([$programaAgente, '--segundo-plano'], $casa, ['LOCALAPPDATA' => $casa, 'HOME' => $casa,
            'PATH' => '/usr/bin:/bin', 'BV_NO_INSTALAR' => '1', 'BV_SIN_NOMBRE' => '1', 'BV_PUERTO' => (string) puertoLibre(19400),
            'BV_IMPRESORA_ARCHIVO' => $papel, 'BV_ANCHO' => '80'], $salidaAgente);
        $registro = fn () => @file_get_contents("$datos/agente.log") . @file_get_contents($salidaAgente);
        $esperar = function (callable $listo, string $que) use ($agente, $registro) {
            $limite = microtime(true) + 15;
            while (!$listo()) {
                comprobar($agente->vivo(), 'el agente terminó: ' . substr($registro(), -600));
                comprobar(microtime(true) < $limite, "$que en 15 s; registro: " . substr($registro(), -600));
                usleep(200_000);
            }
        };
        try {
            $sesion = ['cabeceras' => ['Cookie' => "bv_sesion={$ctx->galleta}"]];
            // The list on record says 58 mm: selling after the agent's own report
            // shows the ticket is laid out for the printer it has.
            $esperar(fn () => str_contains(http('GET', $ctx->web . '/Tpv', $sesion)->cuerpo, 'Archivo (80 mm)'),
                'el agente no informó de su impresora');
            $venta = vender($ctx, $ctx->galleta, [1 => 1, 3 => 2]);
            igual(303, $venta->estado, 'venta');
            comprobar((bool) preg_match('/hecho=(\d+)$/', $venta->cabecera('location'), $m), 'sin número de ticket');
            $ticket = (int) $m[1];
            $fila = explode("\n", $ctx->maria->sql("SELECT ancho, HEX(escpos) FROM fs_local.cola_impresion WHERE ticket = $ticket"));
            [$ancho, $hex] = explode("\t", $fila[1] ?? '') + [1 => ''];
            igual('80', $ancho, 'ancho del trabajo');
            $bytes = hex2bin($hex);
            comprobar($bytes !== false && $bytes !== '', 'el trabajo de la venta no está en la cola');

            $estadoTicket = function () use ($ctx, $sesion, $ticket): string {
                $lista = http('GET', $ctx->web . '/tickets', $sesion)->cuerpo;
                return preg_match('#<tr><td class="num">' . $ticket . '</td>.*?<td>([^<]*)</td></tr>#s', $lista, $m) ? $m[1] : '';
            };
            // print-done follows the printing, so once the page says so the paper is complete.
            $esperar(fn () => $estadoTicket() === 'Impreso', 'el ticket no consta como impreso');
            $impreso = (string) @file_get_contents($papel);
            $distinto = strspn($bytes ^ $impreso, "\0");
            comprobar($impreso === $bytes, sprintf('el papel tiene %d bytes y el trabajo %d; difieren desde el byte %d',
                strlen($impreso), strlen($bytes), min($distinto, strlen($bytes), strlen($impreso))));

            contiene('programa de impresión 2026.09.29 en marcha', (string) @file_get_contents("$datos/agente.log"), 'registro del agente');
            comprobar(!str_contains($registro(), $token), 'el token de la cola sale en el registro del agente');
        } finally {
            $agente->parar();
        }
    });
}

caso('print-error guarda el mensaje tal cual y la lista de tickets lo muestra escapado', function () use ($ctx) {
    vender($ctx, $ctx->galleta, [3 => 1]);
    $trabajo = cola($ctx, 'print-next')->json();
    $mensaje = 'sin papel & tapa abierta <b>ñ</b>';
    igual(200, cola($ctx, 'print-error', ['id' => (string) $trabajo['id']], ['error' => $mensaje])->estado);
    $lista = http('GET', $ctx->web . '/tickets', ['cabeceras' => ['Cookie' => "bv_sesion={$ctx->galleta}"]])->cuerpo;
    contiene(htmlspecialchars($mensaje), $lista);
});

caso('print-done de un trabajo que no existe da 404, y por GET 405', function () use ($ctx) {
    igual(404, cola($ctx, 'print-done', ['id' => '999999'])->estado, 'no existe');
    igual(405, cola($ctx, 'print-done', ['id' => '1'], null, null, 'GET')->estado, 'GET');
});

caso('los estáticos de Dinamic/Assets salen tal cual y nada más sale como archivo', function () use ($ctx) {
    $css = http('GET', $ctx->web . '/Dinamic/Assets/css/app.css');
    igual(200, $css->estado);
    contiene('text/css', $css->cabecera('content-type'));
    igual(file_get_contents($ctx->app . '/Dinamic/Assets/css/app.css'), $css->cuerpo);
    $png = http('GET', $ctx->web . '/Dinamic/Assets/img/icono.png');
    igual(file_get_contents($ctx->app . '/Dinamic/Assets/img/icono.png'), $png->cuerpo, 'imagen');
    $secreto = bin2hex(random_bytes(8));
    file_put_contents($ctx->app . '/Privado/prueba.key', $secreto);
    foreach (['/config.php', '/local/fs-install.php', '/local/token.php', '/Dinamic/Assets/../../config.php',
        '/node_modules/../config.php', '/Dinamic/Assets/nada.css', '/lib/base.php', '/Privado/prueba.key',
        '/Dinamic/Assets/../../Privado/prueba.key', '/Dinamic/Assets/css/app.css%00.php'] as $ruta) {
        $r = http('GET', $ctx->web . $ruta);
        igual(404, $r->estado, $ruta);
        foreach ([$ctx->claveBd, $ctx->token, $secreto, '"ok"'] as $oculto) {
            comprobar(!str_contains($r->cuerpo, $oculto), "$ruta deja ver algo que no debe");
        }
    }
    unlink($ctx->app . '/Privado/prueba.key');
    $login = http('GET', $ctx->web . '/login')->cuerpo;
    contiene('Demostración', $login);
    contiene('TPV local, en este ordenador', $login, 'BREVANTO_LOCAL');
});

grupo('Registros de VeriFactu');

caso('vf-enviar con VF_SIM marca los registros como enviados sin red', function () use ($ctx, $inst) {
    // One record per ticket sold so far, none sent yet (the real agent's case sells one more).
    $vendidos = (int) explode("\n", $ctx->maria->sql('SELECT COUNT(*) FROM fs_local.tickets'))[1];
    comprobar($vendidos >= 2, "solo $vendidos tickets vendidos");
    [$salida, $estado] = $inst->script('local/vf-enviar.php', '', ['VF_SIM' => '1', 'BV_NUBE' => 'http://127.0.0.1:1']);
    igual(0, $estado, $salida);
    contiene("simulados $vendidos registros", $salida);
    igual(0, $inst->script('local/vf-enviar.php', '', ['VF_SIM' => '1'])[1], 'al día');
});

caso('vf-enviar sin nube, o con la nube fallando, termina con error y lo dice en la primera línea', function () use ($ctx, $inst) {
    vender($ctx, $ctx->galleta, [1 => 1]);
    [$salida, $estado] = $inst->script('local/vf-enviar.php', '', ['BV_NUBE' => 'http://127.0.0.1:' . puertoLibre(19300)]);
    comprobar($estado !== 0, 'terminó con 0');
    contiene('sin conexión con la nube', primeraLinea($salida));
    fallos($ctx, ['error' => 'json', 'rutas' => ['/verifactu.php']]);
    [$salida, $estado] = $inst->script('local/vf-enviar.php', '', ['BV_NUBE' => $ctx->nube . '//']);
    fallos($ctx, null);
    comprobar($estado !== 0, 'terminó con 0 con la nube fallando');
    contiene('La nube tiene un problema', primeraLinea($salida));
});

caso('vf-enviar manda los registros pendientes a la nube, con el nombre de host de la nube', function () use ($ctx, $inst) {
    [$salida, $estado] = $inst->script('local/vf-enviar.php', '', ['BV_NUBE' => $ctx->nube . '/']);
    igual(0, $estado, $salida);
    contiene('enviados 1', $salida);
    $envios = array_values(array_filter(http('GET', $ctx->nube . '/_demo/peticiones')->json(),
        fn ($p) => $p['ruta'] === '/verifactu.php'));
    igual(HOST_NUBE, end($envios)['host'], 'Host');
});

grupo('Traslado de ajustes');

caso('traslado.php toma lo que espejo.php exporta, con una ruta con espacios como un solo argumento', function () use ($ctx, $inst) {
    $carpeta = Pruebas::$tmp . '/carpeta con espacios';
    @mkdir($carpeta);
    file_put_contents("$carpeta/ajustes.json", $inst->script('local/espejo.php')[0]);
    [$salida, $estado] = $inst->script('local/traslado.php', '', [], "$carpeta/ajustes.json");
    igual(0, $estado, $salida);
    contiene('empresa', $salida);
    file_put_contents("$carpeta/vacio.json", '{}');
    igual(0, $inst->script('local/traslado.php', '', [], "$carpeta/vacio.json")[1], '{} también vale');
});

caso('traslado.php rechaza lo que no puede tomar y no cambia nada', function () use ($ctx, $inst) {
    $entradas = entradasTar($ctx->traslado);
    @mkdir($ctx->app . '/Privado', 0700, true);
    file_put_contents($ctx->app . '/Privado/verifactu.p12', $entradas['Privado/verifactu.p12']);
    [$otraClave, $otraPub] = parDeClaves();
    $carpeta = Pruebas::$tmp . '/traslado-malo';
    @mkdir($carpeta);
    $casos = [
        'archivo que no existe' => ['no-existe.json', null, [], 'no se puede leer'],
        'no es JSON' => ['malo.json', 'ajustes', [], 'no válido'],
        'empresa que no es un objeto' => ['empresa.json', '{"empresa":"Bar"}', [], 'no válido'],
        'certificado de otro equipo' => ['ajustes.json', $entradas['ajustes.json'],
            ['BREVANTO_CLAVE' => $otraClave, 'BREVANTO_CLAVE_PUB' => $otraPub], 'no está cifrada para este equipo'],
        'claves del equipo que no casan' => ['ajustes.json', $entradas['ajustes.json'],
            ['BREVANTO_CLAVE_PUB' => $otraPub], 'no es la clave pública'],
        'sin claves del equipo' => ['ajustes.json', $entradas['ajustes.json'],
            ['BREVANTO_CLAVE' => null, 'BREVANTO_CLAVE_PUB' => null], 'faltan las claves'],
    ];
    $antes = $inst->script('local/espejo.php')[0];
    foreach ($casos as $nombre => [$archivo, $contenido, $entorno, $texto]) {
        if ($contenido !== null) {
            file_put_contents("$carpeta/$archivo", $contenido);
        }
        [$salida, $estado] = $inst->script('local/traslado.php', '', $entorno, "$carpeta/$archivo");
        comprobar($estado !== 0, "$nombre: terminó con 0");
        contiene($texto, primeraLinea($salida), $nombre);
    }
    igual($antes, $inst->script('local/espejo.php')[0], 'los ajustes cambiaron');
});

grupo('Traer los datos de la nube (exportar, importar, traslado, deploy)');

caso('el archivo de exportar de la cuenta de muestra se carga y la aplicación queda al día', function () use ($ctx, $inst) {
    // What the program does: config.php with no company, empty database,
    // import, copy of the two folders, traslado.php, fs-deploy.php.
    $temporal = Pruebas::$tmp . '/traslado con espacios';
    @mkdir($temporal);
    foreach (entradasTar($ctx->traslado) as $nombre => $contenido) {
        @mkdir(dirname("$temporal/$nombre"), 0755, true);
        file_put_contents("$temporal/$nombre", $contenido);
    }
    escribirConfig($ctx->app, $ctx->maria->puerto, $ctx->claveBd, '');
    $ctx->maria->sql('DROP DATABASE IF EXISTS fs_local; CREATE DATABASE fs_local CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_520_ci;');
    $ctx->maria->importar('fs_local', "$temporal/bd.sql");
    igual("version\n1\n", $ctx->maria->sql('SELECT version FROM fs_local.esquema'), 'la muestra trae la versión 1');
    foreach (['MyFiles', 'Privado'] as $carpeta) {
        copiarApp("$temporal/$carpeta", $ctx->app . "/$carpeta");
    }
    [$salida, $estado] = $inst->script('local/traslado.php', '', [], "$temporal/ajustes.json");
    igual(0, $estado, "traslado: $salida");
    contiene('certificado de VeriFactu', $salida);
    [$salida, $estado] = $inst->script('local/fs-deploy.php');
    igual(0, $estado, "deploy: $salida");
    igual("version\n2\n", $ctx->maria->sql('SELECT version FROM fs_local.esquema'), 'esquema tras el deploy');

    $entrar = http('POST', $ctx->web . '/login', ['form' => ['usuario' => 'demo@brevanto.es', 'clave' => 'demo1234']]);
    igual(303, $entrar->estado, 'entrar con la cuenta de la nube');
    $pantalla = http('GET', $ctx->web . '/Tpv', ['cabeceras' => ['Cookie' => 'bv_sesion=' . $entrar->galleta('bv_sesion')]]);
    contiene('Bar La Plaza', $pantalla->cuerpo);
    contiene('Ración de calamares', $pantalla->cuerpo);
    $espejo = json_decode($inst->script('local/espejo.php')[0], true);
    igual(['B00000000', 'Privado/verifactu.p12'], [$espejo['ajustes']['nif'] ?? null, $espejo['verifactu']['certificado'] ?? null]);
    comprobar(is_file($ctx->app . '/MyFiles/Documentos/2025/carta.txt'), 'falta el archivo de MyFiles');
    $token = trim($inst->script('local/token.php')[0]);
    igual(204, cola($ctx, 'print-next', [], null, $token)->estado, 'la cola con el token tras el traslado');
    $ctx->token = $token;
    $ctx->galleta = $entrar->galleta('bv_sesion');
});

grupo('Actualización del paquete');

caso('la versión nueva se copia sin tocar los datos del usuario y fs-deploy la pone en marcha', function () use ($ctx, $inst) {
    $nuevo = Pruebas::$tmp . '/local/programa/' . $ctx->versionNueva;
    descomprimir($ctx->salidaNueva . '/brevanto-local-linux.zip', $nuevo);
    $config = file_get_contents($ctx->app . '/config.php');
    $logo = file_get_contents($ctx->app . '/MyFiles/logo.svg');
    copiarApp("$nuevo/app", $ctx->app);
    [$salida, $estado] = $inst->script('local/fs-deploy.php');
    igual(0, $estado, $salida);
    igual($config, file_get_contents($ctx->app . '/config.php'), 'config.php');
    igual($logo, file_get_contents($ctx->app . '/MyFiles/logo.svg'), 'el logo de MyFiles');
    $pantalla = http('GET', $ctx->web . '/Tpv', ['cabeceras' => ['Cookie' => "bv_sesion={$ctx->galleta}"]])->cuerpo;
    contiene('Versión ' . $ctx->versionNueva, $pantalla);
    contiene('Novedades', $pantalla);
    // Dinamic is never copied: only the deployment brings the new style.
    contiene('#16a34a', http('GET', $ctx->web . '/Dinamic/Assets/css/app.css')->cuerpo, 'estilo nuevo');
});

grupo('Herramientas de MariaDB del paquete: copia y parada');

caso('mariadb-dump con los argumentos de la copia da los mismos bytes mientras nada cambia, aunque el agente pregunte', function () use ($ctx) {
    $volcar = fn () => ejecutar([$ctx->maria->bin('mariadb-dump'), '--defaults-file=' . $ctx->maria->credenciales, '-uroot',
        '-h127.0.0.1', '-P' . $ctx->maria->puerto, '--single-transaction', '--skip-dump-date',
        '--default-character-set=utf8mb4', 'fs_local']);
    $informe = ['impresoras' => '[{"nombre":"Caja","ancho":80},{"nombre":"Cocina"}]', 'predeterminada' => 'Caja'];
    igual(200, cola($ctx, 'print-impresoras', [], $informe)->estado);
    [$primero, $estado] = $volcar();
    igual(0, $estado, substr($primero, 0, 300));
    contiene('CREATE TABLE `tickets`', $primero);
    contiene("'Cocina'", $primero);
    sleep(1); // a stored time of day would now differ
    igual(204, cola($ctx, 'print-next')->estado, 'sondeo del agente');
    igual(200, cola($ctx, 'print-impresoras', [], $informe)->estado, 'la misma lista otra vez');
    comprobar($primero === $volcar()[0], 'el volcado cambió sin que cambiaran los datos');
});

caso('mariadb-admin shutdown, con el archivo de credenciales, para el servidor', function () use ($ctx) {
    [$salida, $estado] = ejecutar([$ctx->maria->bin('mariadb-admin'), '--defaults-file=' . $ctx->maria->credenciales,
        '-uroot', '-h127.0.0.1', '-P' . $ctx->maria->puerto, 'shutdown']);
    igual(0, $estado, $salida);
    comprobar($ctx->maria->servidor->esperar(20), 'el servidor sigue vivo 20 s después');
});
