<?php
// Runs every test of the demo peers in order (each group builds on the one
// before: package, cloud, application) and stops what it started.
// Argument: a scratch folder, which the calling script removes.
declare(strict_types=1);

require __DIR__ . '/lib.php';
require dirname(__DIR__) . '/nube/lib/tar.php';

Pruebas::$tmp = $argv[1] ?? exit("uso: php todo.php CARPETA\n");
$ctx = new stdClass();
$ctx->demo = dirname(__DIR__);
$ctx->salida = Pruebas::$tmp . '/paquete';
$ctx->zip = $ctx->salida . '/brevanto-local-linux.zip';
$ctx->salidaNueva = Pruebas::$tmp . '/actualizacion';

try {
    require __DIR__ . '/paquete.php';
    require __DIR__ . '/nube.php';
    require __DIR__ . '/aplicacion.php';
} catch (Throwable $e) {
    // A group that cannot go on counts once and leaves the rest unrun.
    Pruebas::$falladas++;
    echo "FALLO  no se puede seguir: ", $e->getMessage(), "\n";
} finally {
    if (isset($ctx->trabajador)) {
        $ctx->trabajador->parar();
    }
    if (isset($ctx->maria)) {
        $ctx->maria->parar();
    }
    if (isset($ctx->datosNube) && is_file($ctx->datosNube . '/servidor.pid')) {
        $grupo = (int) file_get_contents($ctx->datosNube . '/servidor.pid');
        posix_kill(-$grupo, SIGTERM);
    }
}
echo "\n", Pruebas::$pasadas, ' passed, ', Pruebas::$falladas, " failed\n";
exit(Pruebas::$falladas > 0 ? 1 : 0);
