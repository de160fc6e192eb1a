<?php
// The package: how it is built, what it holds, and what the Linux wrappers
// make of the program's arguments.
declare(strict_types=1);

grupo('Paquete');

const ENTRADAS_PAQUETE = [
    'version.txt', 'app/local/router.php', 'app/local/fs-install.php', 'app/local/fs-deploy.php', 'app/local/token.php',
    'app/local/vf-enviar.php', 'app/local/espejo.php', 'app/local/traslado.php', 'app/Core/Assets/css/app.css',
    'php/php', 'php/php.ini', 'mariadb/bin/mariadbd', 'mariadb/bin/mariadb', 'mariadb/bin/mariadb-admin',
    'mariadb/bin/mariadb-dump', 'mariadb/share/mysql_system_tables.sql', 'mariadb/share/mysql_performance_tables.sql',
    'mariadb/share/mysql_system_tables_data.sql', 'mariadb/share/fill_help_tables.sql',
    'mariadb/share/maria_add_gis_sp_bootstrap.sql', 'mariadb/share/mysql_sys_schema.sql',
];
const PROGRAMAS_PAQUETE = ['php/php', 'mariadb/bin/mariadbd', 'mariadb/bin/mariadb', 'mariadb/bin/mariadb-admin',
    'mariadb/bin/mariadb-dump'];

/** name => permission bits, as the zip stores them (what the program's unpacking reads). */
function listaZip(string $zip): array
{
    [$salida, $estado] = ejecutar(['zipinfo', '-l', $zip]);
    comprobar($estado === 0, "zipinfo falló: $salida");
    $entradas = [];
    foreach (explode("\n", $salida) as $linea) {
        if (preg_match('/^([-d][rwx-]{9})\s.*\s(\S+)$/', $linea, $m)) {
            $entradas[$m[2]] = $m[1];
        }
    }
    return $entradas;
}

caso('construir hace el paquete con la estructura que espera el programa', function () use ($ctx) {
    [$salida, $estado] = ejecutar([$ctx->demo . '/paquete/construir', '--salida', $ctx->salida]);
    igual(0, $estado, "construir: $salida");
    $entradas = listaZip($ctx->zip);
    $faltan = array_diff(ENTRADAS_PAQUETE, array_keys($entradas));
    igual([], array_values($faltan), 'entradas que faltan');
    foreach (PROGRAMAS_PAQUETE as $programa) {
        comprobar(str_contains(substr($entradas[$programa], 1, 3), 'x'), "$programa no es ejecutable en el zip");
    }
    // The program only reads the first 64 bytes, trimmed, against this rule.
    $version = trim(substr(ejecutar(['unzip', '-p', $ctx->zip, 'version.txt'])[0], 0, 64));
    comprobar((bool) preg_match('/^[0-9A-Za-z._-]{1,40}$/', $version) && !str_contains($version, '..'), "versión $version");
    $ctx->version = $version;
});

caso('el paquete no se lleva los datos de una ejecución local ni el config.php', function () use ($ctx) {
    $copia = Pruebas::$tmp . '/fuente';
    mkdir($copia);
    ejecutar(['cp', '-a', $ctx->demo . '/app', $ctx->demo . '/paquete', $copia]);
    foreach (['config.php', 'MyFiles/logo.svg', 'Dinamic/Assets/x.css', 'Privado/cert.p12'] as $resto) {
        @mkdir(dirname("$copia/app/$resto"), 0755, true);
        file_put_contents("$copia/app/$resto", 'de una ejecución local');
    }
    [$salida, $estado] = ejecutar(["$copia/paquete/construir", '--salida', "$copia/salida"]);
    igual(0, $estado, "construir: $salida");
    $nombres = array_keys(listaZip("$copia/salida/brevanto-local-linux.zip"));
    $restos = array_filter($nombres, fn ($n) => preg_match('#^app/(config\.php|MyFiles|Dinamic|Privado)#', $n));
    igual([], array_values($restos), 'restos en el paquete');
});

caso('una versión no válida no llega a construirse', function () use ($ctx) {
    foreach (['2026..1', 'a/b', str_repeat('1', 41)] as $mala) {
        [, $estado] = ejecutar([$ctx->demo . '/paquete/construir', '--version', $mala, '--salida', Pruebas::$tmp . '/mala']);
        igual(2, $estado, "versión $mala");
    }
    comprobar(!file_exists(Pruebas::$tmp . '/mala/brevanto-local-linux.zip'), 'quedó un paquete');
});

caso('la actualización tiene otra versión y se nota en la aplicación', function () use ($ctx) {
    [$salida, $estado] = ejecutar([$ctx->demo . '/paquete/actualizacion', '--salida', $ctx->salidaNueva]);
    igual(0, $estado, "actualizacion: $salida");
    $zip = $ctx->salidaNueva . '/brevanto-local-linux.zip';
    $version = trim(ejecutar(['unzip', '-p', $zip, 'version.txt'])[0]);
    comprobar($version !== $ctx->version, 'misma versión que el paquete base');
    contiene($version, ejecutar(['unzip', '-p', $zip, 'app/NOVEDADES.txt'])[0], 'novedades');
    $ctx->versionNueva = $version;
});

// What Debian's server makes of the wrapper's additions, read from its own
// report of its settings (--help --verbose starts nothing).
caso('el envoltorio de mariadbd deja socket y pid en los datos, o el socket en /tmp si la ruta es larga', function () use ($ctx) {
    $base = Pruebas::$tmp . '/envoltorio';
    descomprimir($ctx->zip, $base);
    $larga = Pruebas::$tmp . '/' . str_repeat('datos-largos/', 8) . 'mariadb';
    $casos = [
        'ruta corta' => [Pruebas::$tmp . '/d', Pruebas::$tmp . '/d/mariadbd.sock'],
        'ruta larga' => [$larga, null],
    ];
    foreach ($casos as $nombre => [$datos, $socketEsperado]) {
        [$salida, $estado] = ejecutar(["$base/mariadb/bin/mariadbd", '--no-defaults', "--basedir=$base/mariadb",
            "--datadir=$datos", '--help', '--verbose']);
        igual(0, $estado, "$nombre: $salida");
        preg_match_all('/^(socket|pid-file|plugin-dir|character-sets-dir)\s+(\S+)$/m', $salida, $m);
        $valores = array_combine($m[1], $m[2]);
        igual("$datos/mariadbd.pid", $valores['pid-file'] ?? null, "$nombre: pid-file");
        igual('/usr/lib/mysql/plugin/', $valores['plugin-dir'] ?? null, "$nombre: plugin-dir");
        igual('/usr/share/mysql/charsets/', $valores['character-sets-dir'] ?? null, "$nombre: character-sets-dir");
        $socket = $valores['socket'] ?? '';
        if ($socketEsperado !== null) {
            igual($socketEsperado, $socket, "$nombre: socket");
        } else {
            comprobar((bool) preg_match('#^/tmp/brevanto-[0-9a-f]{16}\.sock$#', $socket), "$nombre: socket $socket");
        }
        comprobar(strlen($socket) <= 107, "$nombre: socket de más de 107 bytes");
    }
});
