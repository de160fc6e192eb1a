<?php
// The demo POS set up as local mode runs it (its package's MariaDB and PHP, installed for an
// account), for bench/puerta to time its sales screen. Prints one JSON line (the application
// folder, PHP, its ini, the environment entries and the one-time sign-in code), then keeps
// the database running until its standard input closes.
//   php bench/puerta-tpv.php CARPETA ZIP
declare(strict_types=1);

require dirname(__DIR__) . '/demo/pruebas/lib.php';

[, $tmp, $zip] = $argv;
Pruebas::$tmp = $tmp;
$paquete = "$tmp/paquete";
$app = "$tmp/app";
descomprimir($zip, $paquete);
copiarApp("$paquete/app", $app);
$claveBd = bin2hex(random_bytes(16));
$maria = new Maria("$paquete/mariadb", "$tmp/mariadb", puertoLibre(33260), bin2hex(random_bytes(16)));
try {
    $maria->crearDatos();
    $maria->arrancar("$tmp/mariadb.log");
    if (!esperarPuerto($maria->puerto, 30)) {
        throw new RuntimeException('MariaDB no arranca');
    }
    $maria->ponerClaveRoot();
    $maria->sql("CREATE DATABASE fs_local CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_520_ci; "
        . "CREATE USER 'fs'@'127.0.0.1' IDENTIFIED BY '$claveBd'; GRANT ALL ON fs_local.* TO 'fs'@'127.0.0.1';");
    escribirConfig($app, $maria->puerto, $claveBd, 'Bar La Prueba');
    [$clave, $clavePub] = parDeClaves();
    $inst = new Instalacion($paquete, $app, $clave, $clavePub);
    [$salida, $estado] = $inst->script('local/fs-install.php', json_encode(['email' => 'bar@ejemplo.es',
        'nombre' => 'Bar La Prueba', 'password' => 'cafe-con-leche', 'tipo' => 'bar']));
    $r = ultimaLineaJson($salida);
    if ($estado !== 0 || !isset($r['entrar'])) {
        throw new RuntimeException("la instalación falló: $salida");
    }
    echo json_encode(['app' => $app, 'php' => $inst->php, 'ini' => $inst->ini, 'entrar' => $r['entrar'],
        'entorno' => ['BREVANTO_LOCAL=1', 'VF_SIM=', "BREVANTO_CLAVE=$clave", "BREVANTO_CLAVE_PUB=$clavePub"]]), "\n";
    fflush(STDOUT);
    while (fgets(STDIN) !== false) {
    }
} finally {
    $maria->parar();
}
